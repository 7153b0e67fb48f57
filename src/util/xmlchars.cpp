/*
 * Walks the text one UTF-8 sequence at a time and copies, drops or replaces each.
 */
#include "util/xmlchars.h"

#include "util/utf8.h"

namespace util {

std::string XMLChars(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t n = UTF8SeqLen(s, i);
    if (n == 0) {
      out += "\uFFFD";
      // Skipping a single byte keeps what follows: byte C3 before "A" gives U+FFFD, then "A".
      ++i;
      continue;
    }
    const std::string_view seq = s.substr(i, n);
    i += n;
    if (n == 1 && c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
    if (seq == "\uFFFE" || seq == "\uFFFF") continue;
    out += seq;
  }
  return out;
}

}  // namespace util
