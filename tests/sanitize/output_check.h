// An independent reader of the sanitiser's output, for tests. It shares no
// table with the sanitiser: what it accepts is written out here from the
// rules a published page must follow.
#pragma once

#include <string>
#include <string_view>

namespace sanitize::testing {

struct Shape {
  std::string error;  // empty when the output is well formed
  int depth = 0;      // the deepest nesting of elements
};

// Reads html as the sanitiser writes it: tags with lower-case names,
// double-quoted attribute values, "&" only in &amp; &lt; &gt; &quot; &#13;, no bare
// "<" or ">" in text, every element that is not void closed in order.
Shape ReadShape(std::string_view html);

// Empty when html is well formed and safe to publish, else the first problem:
// an element outside the allow-list, an attribute named on..., a URL-bearing
// attribute whose value has a scheme other than http, https or mailto, an
// iframe src off the privacy-enhanced embed address, a style other than
// "display:none;", or srcdoc.
std::string FindUnsafe(std::string_view html);

}  // namespace sanitize::testing
