// The renderer's record of the published pages: for every post, feed and
// tag page (with a feed's RSS document) written since the last full pass,
// the item it was rendered from and what it shows. A full pass rebuilds it;
// an incremental pass asks it which pages show what changed, and which
// posts' navigation did, and updates it as it writes.
//
// Not thread-safe: the renderer uses it under its pass mutex only.
#pragma once

#include <map>
#include <memory>
#include <set>

#include "render/shown.h"
#include "stor/id.h"
#include "stor/item/item.h"
#include "theme/theme.h"

namespace render {

using SharedItem = std::shared_ptr<const stor::item::Item>;

class Record {
 public:
  struct Page {
    SharedItem Item;  // as of its last rendering; unchanged while its mod is
    Shown Shows;
  };

  void Clear();
  // Replaces what the page of item shows.
  void Put(SharedItem item, Shown shown);
  // Drops the page of a deleted item (what shows it stays recorded).
  void Forget(const stor::ID& id);
  // The recorded page of id, or null.
  const Page* Find(const stor::ID& id) const;

  // The pages that show any of ids.
  std::set<stor::ID> Showing(const std::set<stor::ID>& ids) const;
  // The posts recorded with navigation among the posts of feed.
  std::set<stor::ID> WithNav(const stor::ID& feed) const;
  // Every ID the record names, as a page or as something a page shows.
  std::set<stor::ID> Known() const;

  std::set<stor::ID> SiteShows;       // what every page's header and footer show
  std::vector<theme::MenuItem> Menu;  // the site menu every page shows

 private:
  void Unlink(const stor::ID& id, const Page& page);

  std::map<stor::ID, Page> pages_;
  std::map<stor::ID, std::set<stor::ID>> shown_by_;  // item -> pages that show it
  std::map<stor::ID, std::set<stor::ID>> nav_in_;    // feed -> posts with navigation in it
};

}  // namespace render
