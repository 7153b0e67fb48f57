// The simple dialect on any input, then the sanitiser on its output. Raw
// HTML in the input is text, so the dialect's output never holds a script
// element.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "mark/simple/simple.h"
#include "sanitize/sanitize.h"
#include "util/strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto html = mark::simple::Simple(in);
  fuzz::Check(html.has_value(), "simple dialect failed");
  fuzz::Check(util::ToLower(*html).find("<script") == std::string::npos, "simple dialect wrote <script");
  std::string safe = sanitize::Sanitize(*html);
  (void)safe;
  return 0;
}
