/*
 * Builds the menu entries from the stored feeds, linking each to its feed's canonical path.
 */
#include "render/menu.h"

#include <algorithm>
#include <tuple>

#include "stor/item/item.h"

namespace render {

util::Result<std::vector<theme::MenuItem>> FetchMenu(stor::Queryable& db) {
  auto feeds = TRY(util::Wrap(stor::item::FetchFeeds(db), "could not read the site menu"));
  std::vector<theme::MenuItem> menu;
  menu.reserve(feeds.size());
  for (const auto& f : feeds) menu.push_back({f.ID, f.Name, f.Canonical()->Path()});
  std::sort(menu.begin(), menu.end(), [](const theme::MenuItem& a, const theme::MenuItem& b) {
    // The ID breaks ties between equal names, so unchanged feeds give the same menu on each pass.
    return std::tie(a.Name, a.ID) < std::tie(b.Name, b.ID);
  });
  return menu;
}

}  // namespace render
