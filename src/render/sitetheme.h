// The files every full pass writes besides the items' own: the theme's
// stylesheet and script at the destination's root, and the placeholder page
// of the folder that holds the permanent links.
#pragma once

#include "render/env.h"
#include "util/error.h"

namespace render {

// The placeholder page's whole content.
inline constexpr std::string_view kPlaceholder = "Nothing to see here!";

// Writes theme.css, theme.js and -/index.html below env.dest. Failures:
// "could not render /theme.css: <cause>", "could not render /theme.js:
// <cause>", "could not create directory /-/: <cause>", "could not render
// /-/index.html: <cause>".
util::Status SiteTheme(const Env& env);

}  // namespace render
