// The posts that are not published yet, drafts and those scheduled for
// later, with the media they own: what the local preview shows and the
// public site must not. The site's home page is never among them.
//
// Whether a post is published is decided by the database clock at the
// moment of the query, as everywhere else (post.h).
#pragma once

#include <set>

#include "stor/db.h"
#include "stor/id.h"
#include "util/error.h"

namespace stor::post {

struct Unpub {
  std::set<stor::ID> Posts;  // drafts and posts whose publication time is still to come
  std::set<stor::ID> Media;  // their own pictures, audio/video and its text tracks
};

// Reads both sets in one statement, so they agree on the moment. Failure:
// "fetch unpublished posts: <cause>".
util::Result<Unpub> FetchUnpub(Queryable& q);

}  // namespace stor::post
