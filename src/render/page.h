// The page writer: post, feed and tag pages through the theme's templates.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "link/link.h"
#include "render/env.h"
#include "render/shown.h"
#include "util/error.h"

namespace render {

// The navigation of every published post of feed, read once per pass into
// env.navs, which must be set. Failures: those of FetchFeedCtrls.
util::Result<const std::map<stor::ID, stor::post::Ctrls>*> FeedCtrls(const Env& env, const stor::ID& feed);

// Writes the page that l names, always (pages have no freshness test). By
// l's table: "post" renders the post, "feed" the feed with all its
// published posts, newest first, "tag" the tag with its published posts;
// any other table leaves an empty file. Failures: "renderer failed to fetch
// post|feed|tag: <cause>", "renderer failed to fetch published posts for
// feed|tag: <cause>", "could not render page|feed|tag using <theme> theme:
// <cause>", and those of OutputFile.
util::Status WritePage(const Env& env, const lnk::Link& l);

// The same, for the several page links of one item (a post or feed at its
// permanent path and at its own link), which show the same page: html holds
// the page once rendered and is written again as it is for the next link.
// When the page is rendered here and shown is given, what the page shows is
// added to it, including the references its texts hold (failure: "renderer
// failed to fetch references: <cause>").
util::Status WritePage(const Env& env, const lnk::Link& l, std::optional<std::string>& html,
                       Shown* shown = nullptr);

}  // namespace render
