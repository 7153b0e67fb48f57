// Where a link's file goes in the destination folder: the link's place in
// the site (lnk::OutputPath) below the destination.
//
// Paths are cleaned lexically (util::CleanPath). A link's path is cleaned
// as an absolute path before it is joined, so no file of any link ever lies
// above the destination. Percent escapes are not decoded: "%2e%2e" is an
// ordinary file name inside the destination.
#pragma once

#include <string>
#include <string_view>

#include "link/link.h"
#include "util/path.h"

namespace render {

using util::CleanPath;

// The output file of l below dest: for a page whose path's last element
// ends in ".html" or ".htm", dest + path; for any other page, dest + path +
// "/index.html"; for every other kind, dest + path. The result is cleaned.
std::string FilePath(std::string_view dest, const lnk::Link& l);

}  // namespace render
