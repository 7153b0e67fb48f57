// Escaping text for HTML.
#pragma once

#include <string>
#include <string_view>

namespace util {

// Appends s with &, <, > and " escaped: safe as element text and inside a
// double-quoted attribute value.
void AppendEscapedHTML(std::string& out, std::string_view s);

}  // namespace util
