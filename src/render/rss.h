// The RSS writer: a feed's RSS document with its newest published posts.
#pragma once

#include "link/link.h"
#include "render/env.h"
#include "render/shown.h"
#include "util/error.h"

namespace render {

// Writes the document of the feed l belongs to, always (no freshness
// test). The feed's RSSLim bounds the items (0 or below: all). The file is
// opened only once every item is rendered, so a failing template leaves the
// previous document in place. Failures: "rss renderer failed to fetch feed:
// <cause>", "rss renderer failed to fetch posts by feed: <cause>", "rss
// render failed to execute rss template: <cause>", "rss renderer failed to
// write RSS feed to file: <cause>", and those of OutputFile. When shown is
// given, what the document shows is added to it, including the references
// of its posts' texts ("rss renderer failed to fetch references: <cause>").
util::Status WriteRSS(const Env& env, const lnk::Link& l, Shown* shown = nullptr);

}  // namespace render
