// References between items: which items a post's or feed's texts link to
// and which posts' media they show, kept in the table `ref`. The schema
// reads them to give a post without media of its own the media it shows,
// and to mark every text that refers to a changed item as changed too.
//
// References are found with the site-link Markdown parser, so this record
// module builds on `mark` rather than below it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "stor/db.h"
#include "stor/feed/feed.h"
#include "stor/id.h"
#include "stor/post/post.h"
#include "stor/table.h"
#include "util/error.h"

namespace stor::ref {

struct Ref {
  stor::ID Src;          // the post or feed whose text holds the reference
  stor::Table SrcTbl;    // "post" or "feed"
  bool Media = false;    // false: a link to a page; true: a shown medium
  stor::ID Dst;          // the referenced item (for media: the post shown)
  stor::Table DstTbl;    // the referenced item's table; "post" for media
  std::int64_t Idx = 0;  // position of the first occurrence, from 0

  bool operator==(const Ref&) const = default;
};

// The references of the texts, in order of first occurrence: at most one
// link and one media reference per destination. Items are looked up through
// q (inside a save, the open transaction). Links that name no stored item
// give nothing.
util::Result<std::vector<Ref>> Parse(Queryable& q, const stor::ID& src, const stor::Table& srcTbl,
                                     const std::vector<std::string_view>& texts);

// The items that the stored references of src name, links and media
// alike, in no particular order. Failure: "fetch refs of <id>: <cause>".
util::Result<std::vector<stor::ID>> FetchDsts(Queryable& q, const stor::ID& src);

// Replaces the post's references with those of its body, caption, creator
// and copyright texts, in tx.
util::Status SavePost(Tx& tx, const stor::post::Post& p);

// Replaces the feed's references with those of its description, in tx.
util::Status SaveFeed(Tx& tx, const stor::feed::Feed& f);

}  // namespace stor::ref
