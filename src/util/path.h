// Lexical cleaning of slash-separated paths, for file-system paths and URL
// paths alike: nothing is looked up on disk and percent escapes are not
// decoded.
#pragma once

#include <string>
#include <string_view>

namespace util {

// path without doubled separators, "." elements, ".." elements that a
// previous element cancels (or that climb above a leading "/"), and
// without a trailing separator; "" gives ".".
std::string CleanPath(std::string_view path);

// True when path is relative and already clean: not empty, and no element
// of it empty, "." or "..".
bool IsCleanRelative(std::string_view path);

}  // namespace util
