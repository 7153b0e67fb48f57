// What a feed's RSS document says, filled from the stored records: the
// channel from the site settings and the feed, one item per post.
#pragma once

#include <string>

#include "render/rssxml.h"
#include "stor/feed/feed.h"
#include "stor/post/post.h"
#include "stor/site/site.h"
#include "stor/time.h"

namespace render {

// The product and the format description the channel names.
inline constexpr const char* kRSSGenerator = "Plinthwick https://plinthwick.example";
inline constexpr const char* kRSSDocs = "https://www.rssboard.org/rss-specification";
inline constexpr int kRSSTTL = 3600;

// t in the local zone as RFC 1123 with a numeric zone:
// "Mon, 09 Mar 2026 15:04:05 +0100".
std::string RSSDate(const stor::Time& t);

// The channel of feed without items. Addresses are the site URL followed by
// the feed's permanent path (link), its RSS path (atom:link) and its own
// picture's small variant (image, only when the feed has a picture).
RSSFeed RSSChannel(const stor::site::Site& site, const stor::feed::Feed& feed);

// The item of a post whose HTML the theme made.
RSSItem RSSPostItem(const stor::site::Site& site, const stor::post::Post& post, std::string html);

}  // namespace render
