// The page for an address the site does not have, written by every full
// pass as /404.html: the name most static hosts serve for a missing page,
// and the page the preview answers a missing path with. It shows the site's
// frame (title, menu, header, footer), so it is written again whenever every
// page is; no item may take its path.
#pragma once

#include <string_view>

#include "render/env.h"
#include "util/error.h"

namespace render {

// The page's name at the destination's root.
inline constexpr std::string_view kNotFoundName = "404.html";

// Writes the page below env.dest. Failure: "could not render /404.html:
// <cause>".
util::Status WriteNotFound(const Env& env);

}  // namespace render
