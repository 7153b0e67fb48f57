// Text tests and checks for templates. The text comes last, as templates
// pipe it in.
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace funcs::str {

inline bool HasPrefix(std::string_view prefix, std::string_view text) { return text.starts_with(prefix); }
inline bool HasSuffix(std::string_view suffix, std::string_view text) { return text.ends_with(suffix); }

// The bytes as text when they are well-formed UTF-8; otherwise the failure
// "input is not valid UTF-8 string!", which stops the template.
util::Result<std::string> UTF8(std::string_view bytes);

}  // namespace funcs::str
