// The teaser of any input, its limit taken from the first byte: the words
// it writes never hold more code points than the limit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "mark/simple/simple.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int limit = data[0];
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto teaser = mark::simple::Teaser(in, limit);
  fuzz::Check(teaser.has_value(), "teaser failed");
  std::string_view words = *teaser;
  constexpr std::string_view kEllipsis = "\u2026";
  if (words.ends_with(kEllipsis)) words.remove_suffix(kEllipsis.size());
  size_t count = 0;
  for (char c : words) {
    if (c != ' ' && (static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  fuzz::Check(count <= static_cast<size_t>(limit == 0 ? 250 : limit), "teaser longer than its limit");
  return 0;
}
