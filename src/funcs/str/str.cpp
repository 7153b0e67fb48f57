/*
 * Passes well-formed text through as a copy and turns malformed bytes into a failure.
 */
#include "funcs/str/str.h"

#include "util/utf8.h"

namespace funcs::str {

util::Result<std::string> UTF8(std::string_view bytes) {
  if (!util::ValidUTF8(bytes)) return util::Fail("input is not valid UTF-8 string!");
  return std::string(bytes);
}

}  // namespace funcs::str
