// The values the theme's templates print, built from the page data through
// the template function library. Markup that the functions return goes into
// triple mustaches; every other value is escaped by the engine. A value is
// computed only for the pages, and under the conditions, that print it; a
// text that would print as nothing is left out, so that a section on it is
// skipped.
//
// Only the theme's own .cpp files use this header, and they include the
// template engine, whose value type is merely named here.
#pragma once

#include <string>

#include "stor/db.h"
#include "theme/theme.h"

namespace kainjow::mustache {
template <typename string_type>
class basic_data;
}  // namespace kainjow::mustache

namespace theme::view {

using Data = kainjow::mustache::basic_data<std::string>;

// The views of a post, feed and tag page, of the page for a missing
// address and of an RSS item body; each needs
// the records its kind of page names (PageData).
Data PostPage(stor::Queryable& db, const PageData& d);
Data FeedPage(stor::Queryable& db, const PageData& d);
Data TagPage(stor::Queryable& db, const PageData& d);
Data NotFoundPage(stor::Queryable& db, const PageData& d);
Data RSSItem(stor::Queryable& db, const RSSItemData& d);

}  // namespace theme::view
