// The references a post's or feed's texts hold: the items their site links
// name and the posts whose media they show, found with the Markdown parser
// that renders those texts, so that what a page is recorded to show and
// what it prints never disagree. The rows are kept through stor/ref.
#pragma once

#include <string_view>
#include <vector>

#include "stor/db.h"
#include "stor/feed/feed.h"
#include "stor/id.h"
#include "stor/post/post.h"
#include "stor/ref/ref.h"
#include "stor/table.h"
#include "util/error.h"

namespace render {

// The references of the texts, in order of first occurrence: at most one
// link and one media reference per destination. Items are looked up through
// q (inside a save, the open transaction). Links that name no stored item
// give nothing. Failure: that of the Markdown parser.
util::Result<std::vector<stor::ref::Ref>> Refs(stor::Queryable& q, const stor::ID& src, const stor::Table& srcTbl,
                                               const std::vector<std::string_view>& texts);

// Replaces the post's references with those of its body, caption, creator
// and copyright texts, in tx.
util::Status SaveRefs(stor::Tx& tx, const stor::post::Post& p);

// Replaces the feed's references with those of its description, in tx.
util::Status SaveRefs(stor::Tx& tx, const stor::feed::Feed& f);

}  // namespace render
