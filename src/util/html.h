// Escaping text for HTML.
#pragma once

#include <string>
#include <string_view>

namespace util {

// Appends s with &, <, > and " escaped: safe as element text and inside a
// double-quoted attribute value.
void AppendEscapedHTML(std::string& out, std::string_view s);

}  // namespace util

namespace util {

// s with &, ', <, > and " replaced by &amp; &#39; &lt; &gt; &#34;: the
// escaping of texts that the site's own markup places in elements and
// attributes (alternative texts, names, warnings).
std::string EscapeString(std::string_view s);

}  // namespace util
