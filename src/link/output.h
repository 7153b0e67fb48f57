// Where a link's file lies in the published site, as a path from the
// site's root: the one mapping that the publishing pass writes by and that
// tells whether two links would write the same file.
#pragma once

#include <string>
#include <string_view>

#include "link/link.h"

namespace lnk {

// The file that a link of the kind at path is written to, "/"-rooted and
// cleaned (util::CleanPath of "/" + path, so ".." never climbs above the
// root). A page whose last element ends in ".html" or ".htm" is that file;
// any other page is the "index.html" in the folder of its path ("/" gives
// "/index.html", "/about/" gives "/about/index.html"); every other kind is
// the path itself.
std::string OutputPath(Kind kind, std::string_view path);

}  // namespace lnk
