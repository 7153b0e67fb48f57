// What of the destination belongs only to posts that are not published yet
// (drafts and posts scheduled for later): the local preview shows them, the
// public site does not, so a deploy and the zip export leave these files out.
//
// Such a post's pages always belong to it alone: the lists of the public
// site (feeds, tags, their RSS, the navigation between posts) name
// published posts only. Each medium the post owns (the variants of its
// picture, its audio or video, their text tracks) belongs to it alone
// unless a page of the public site shows it too, so that no page that goes
// out shows a picture that stays behind: a published post that shows the
// post's media, a feed that takes the post's picture for its own (a
// scheduled post counts there), the site's header or footer, the site's
// logo.
#pragma once

#include <set>
#include <string>

#include "render/record.h"
#include "stor/db.h"
#include "util/error.h"

namespace render {

// The files described above, relative to the destination and "/"-separated.
// record must be that of the passes that wrote the destination, as the
// pages show what it says. Failures: "fetch unpublished posts: <cause>",
// "item id <id>: <cause>".
util::Result<std::set<std::string>> UnpubFiles(stor::Queryable& db, const Record& record);

}  // namespace render
