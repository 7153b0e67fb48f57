// What the writers of one pass share: the database, the settings in force,
// the theme, the cache-busting value, the site menu and the cleaned
// destination folder.
// Read-only while the pass runs; the referenced objects outlive it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "stor/db.h"
#include "stor/post/post.h"
#include "stor/site/site.h"
#include "render/samesecond.h"
#include "theme/theme.h"

namespace render {

// The navigation of feeds' posts, by feed and post.
using FeedNavs = std::map<stor::ID, std::map<stor::ID, stor::post::Ctrls>>;

struct Env {
  stor::DB& db;                  // shared by the pass's threads
  const stor::site::Site& site;
  const theme::Theme& theme;
  const std::string& cache;      // lnk::Cache of the renderer's start
  std::string dest;              // site.DestPath, cleaned
  // The navigation of the feeds' posts as read once for the pages being
  // written (by a pass, or by the follow-up's batches), by feed; null: each
  // post page reads its own. Used by one thread only.
  FeedNavs* navs = nullptr;
  // The site menu every page shows (render/menu.h); null: a menu without
  // feeds.
  const std::vector<theme::MenuItem>* menu = nullptr;
  // Where the writers of pictures and files note what they wrote in their
  // item's own second (render/samesecond.h); null: nowhere.
  SameSecond* same_second = nullptr;
};

}  // namespace render
