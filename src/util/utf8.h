// UTF-8 checks.
#pragma once

#include <cstddef>
#include <string_view>

namespace util {

// The length of the well-formed UTF-8 sequence that starts at s[i] (i below
// s.size()), or 0 when none starts there.
std::size_t UTF8SeqLen(std::string_view s, std::size_t i);

// True when s is well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF. NUL counts as a character.
bool ValidUTF8(std::string_view s);

}  // namespace util
