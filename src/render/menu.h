// The site menu that every published page shows: the site's feeds, by
// name. A pass reads it once; a menu that differs from the one the pages
// were written with changes every page, so the pass writes them all.
#pragma once

#include <vector>

#include "stor/db.h"
#include "theme/theme.h"
#include "util/error.h"

namespace render {

// Every feed with its name and the path of its page, ordered by name
// (byte order, as the feed list is) and then by ID. Failure: "could not
// read the site menu: <cause>".
util::Result<std::vector<theme::MenuItem>> FetchMenu(stor::Queryable& db);

}  // namespace render
