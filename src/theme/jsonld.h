// The structured data of a post page: one schema.org object in JSON-LD
// that names the work, its creator, its copyright and licence, when it was
// published and the picture or recording it is, for search engines. The
// home page adds the site (WebSite) and its owner (Person).
//
// Only the theme's own .cpp files use this header.
#pragma once

#include <string>

#include "stor/post/post.h"
#include "stor/site/site.h"

namespace theme {

// The JSON-LD of the post's page, to stand inside a script element: no
// text of any field can end the element or open a comment in it ("<", ">"
// and "&" are written as JSON escapes). A censored post's picture is named
// by its censored view, as everywhere it is shared.
std::string PostJSONLD(const stor::site::Site& site, const stor::post::Post& p);

}  // namespace theme
