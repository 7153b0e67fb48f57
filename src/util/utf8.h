// UTF-8 checks.
#pragma once

#include <string_view>

namespace util {

// True when s is well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF. NUL counts as a character.
bool ValidUTF8(std::string_view s);

}  // namespace util
