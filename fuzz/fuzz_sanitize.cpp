// The sanitiser on any input: its output is a fixed point (sanitising it
// again changes nothing) and holds no script element.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "sanitize/sanitize.h"
#include "util/strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string once = sanitize::Sanitize(in);
  fuzz::Check(sanitize::Sanitize(once) == once, "sanitised text changes when sanitised again");
  fuzz::Check(util::ToLower(once).find("<script") == std::string::npos, "sanitised text holds <script");
  return 0;
}
