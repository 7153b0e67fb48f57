// The public website's look: a stylesheet, a script and the page templates
// of a theme compiled into the program. One theme exists, "zebra".
//
// A loaded Theme is read-only; any number of threads may execute its
// templates at once. The page data refers to records the caller keeps for
// the duration of the call.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "link/link.h"
#include "stor/db.h"
#include "stor/feed/feed.h"
#include "stor/post/post.h"
#include "stor/site/site.h"
#include "stor/tag/tag.h"
#include "util/embed.h"
#include "util/error.h"

namespace theme {

// One feed of the site menu that every page shows, by the path of its page.
struct MenuItem {
  stor::ID ID;
  std::string Name;
  std::string Path;  // the feed's canonical path, without a cache token

  bool operator==(const MenuItem&) const = default;
};

// What a post, feed or tag page shows. Site, Link and Cache are always
// set; Post for post pages; Feed and Posts for feed pages; Tag and Posts
// for tag pages. The page for a missing address needs Site and Cache only.
// Menu lists the feeds of the site menu; none is a menu without feeds.
struct PageData {
  const stor::post::Post* Post = nullptr;
  const std::vector<stor::post::Post>* Posts = nullptr;  // published posts shown, in order
  const stor::feed::Feed* Feed = nullptr;
  const stor::tag::Tag* Tag = nullptr;
  const stor::site::Site* Site = nullptr;
  const lnk::Link* Link = nullptr;  // the page being rendered
  std::string Cache;                // the renderer's cache-busting value
  const std::vector<MenuItem>* Menu = nullptr;  // the site menu's feeds, in order
};

// One post of a feed's RSS document.
struct RSSItemData {
  const stor::post::Post* Post = nullptr;
  const stor::site::Site* Site = nullptr;
};

class Theme {
 public:
  std::string Name;
  std::string CSS;  // style.css
  std::string JS;   // script.js

  // The HTML of a post, feed or tag page. A template that fails to execute
  // (invalid UTF-8 where text must be valid) gives its error.
  util::Result<std::string> ExecPost(const PageData& d) const;
  util::Result<std::string> ExecFeed(const PageData& d) const;
  util::Result<std::string> ExecTag(const PageData& d) const;
  // The HTML of the page a host shows for an address the site lacks: the
  // skeleton with the site's frame and a link to the home page.
  util::Result<std::string> ExecNotFound(const PageData& d) const;
  // The HTML body of one RSS item.
  util::Result<std::string> ExecRSS(const RSSItemData& d) const;

  struct Impl;  // the parsed templates; defined where the engine is used
  std::shared_ptr<const Impl> impl;
};

// Loads the compiled-in theme of that name; db is where the templates'
// Markdown functions look items up, and must outlive the Theme. Failures
// name the theme and the file: "failed to load <name> theme's CSS: <cause>",
// "... script", "... base template", "... post template", "... feed
// template", "... rss template", "... tag template", "... 404 template".
util::Result<Theme> Load(stor::Queryable& db, std::string_view name);

// The same with the theme taken from files, which hold one folder per theme
// (style.css, script.js, and the templates base, post, feed, tag, 404, rss,
// credits and card, each a .mustache file); files must outlive the Theme.
util::Result<Theme> Load(stor::Queryable& db, const util::EmbedFS& files, std::string_view name);

}  // namespace theme
