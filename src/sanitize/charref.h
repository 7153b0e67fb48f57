// Character references (&amp;, &#38;, &#x26;) as the HTML tokenizer reads
// them, including the legacy names that browsers accept without a semicolon.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sanitize {

// Where a reference stands: in an attribute value, a legacy name without its
// semicolon that is followed by "=" or a letter or digit is left as written.
enum class RefContext { Text, Attribute };

// Decodes the character reference at the start of s, which begins with "&".
// Appends the decoded UTF-8 to out and returns the number of bytes it took
// from s; returns 0 and appends nothing when s starts no reference, in which
// case the "&" is plain text. Reads at most a few dozen bytes of s.
size_t DecodeCharRef(std::string_view s, RefContext where, std::string& out);

// Appends code point c to out as UTF-8; c must be a Unicode scalar value.
void AppendUTF8(std::string& out, char32_t c);

}  // namespace sanitize
