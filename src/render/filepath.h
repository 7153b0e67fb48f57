// Where a link's file goes in the destination folder.
//
// Paths are cleaned lexically: no doubled separators, no "." elements, no
// ".." elements that a previous element cancels, no trailing separator.
// A link's path is cleaned as an absolute path before it is joined, so no
// file of any link ever lies above the destination. Percent escapes are not
// decoded: "%2e%2e" is an ordinary file name inside the destination.
#pragma once

#include <string>
#include <string_view>

#include "link/link.h"

namespace render {

// path cleaned; "" gives ".".
std::string CleanPath(std::string_view path);

// The output file of l below dest: for a page whose path's last element
// ends in ".html" or ".htm", dest + path; for any other page, dest + path +
// "/index.html"; for every other kind, dest + path. The result is cleaned.
std::string FilePath(std::string_view dest, const lnk::Link& l);

}  // namespace render
