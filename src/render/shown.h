// What a rendered page shows of other items. The renderer keeps it for
// every page it writes, so that an incremental pass can find the pages a
// changed or deleted item reaches.
#pragma once

#include <optional>
#include <set>
#include <vector>

#include "stor/db.h"
#include "stor/id.h"
#include "stor/post/post.h"
#include "util/error.h"

namespace render {

// The posts a post's navigation names; an unset ID where it names none.
struct NavIDs {
  stor::ID First, Prev, Next, Last;

  static NavIDs Of(const stor::post::Ctrls& c);
  bool operator==(const NavIDs&) const = default;
};

struct Shown {
  std::set<stor::ID> Items;  // every item whose words, address or media the page prints, itself included
  // Post pages only:
  stor::ID Feed = stor::ID::Unset;  // the post's feed, whose page and RSS list the post
  std::vector<stor::ID> Tags;       // the post's tags, whose pages list it
  std::optional<NavIDs> Nav;        // the navigation among the feed's posts, when shown

  // Adds id unless it is unset.
  void Add(const stor::ID& id);
  // A post as a feed, tag or RSS entry shows it: its name and address, its
  // picture, audio/video and tracks, and the post whose media it shows.
  void AddEntry(const stor::post::Post& p);
  // A post's own page: the entry, its feed, navigation and tags.
  void AddPostPage(const stor::post::Post& p);
  // The items that the stored references of src's texts name. Failure:
  // that of stor::ref::FetchDsts.
  util::Status AddRefs(stor::Queryable& db, const stor::ID& src);
};

}  // namespace render
