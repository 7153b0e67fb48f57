// The page writer: post, feed and tag pages through the theme's templates.
#pragma once

#include "link/link.h"
#include "render/env.h"
#include "util/error.h"

namespace render {

// Writes the page that l names, always (pages have no freshness test). By
// l's table: "post" renders the post, "feed" the feed with all its
// published posts, newest first, "tag" the tag with its published posts;
// any other table leaves an empty file. Failures: "renderer failed to fetch
// post|feed|tag: <cause>", "renderer failed to fetch published posts for
// feed|tag: <cause>", "could not render page|feed|tag using <theme> theme:
// <cause>", and those of OutputFile.
util::Status WritePage(const Env& env, const lnk::Link& l);

}  // namespace render
