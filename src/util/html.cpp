/*
 * Escapes text in a single pass into a separate string, so the ampersand of an entity just added
 * is not escaped again.
 */
#include "util/html.h"

namespace util {

void AppendEscapedHTML(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

}  // namespace util

namespace util {

std::string EscapeString(std::string_view s) {
  std::string out;
  // The input size is a lower bound, as each replacement lengthens the text: a<b grows from 3
  // bytes to 6.
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace util
