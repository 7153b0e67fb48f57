// References between items: which items a post's or feed's texts link to
// and which posts' media they show, kept in the table `ref`. The schema
// reads them to give a post without media of its own the media it shows,
// and to mark every text that refers to a changed item as changed too.
//
// This module only stores and reads the rows; which references a text
// holds is the renderer's knowledge (render/refs.h), found with the same
// site-link parser that renders the text.
#pragma once

#include <string>
#include <vector>

#include "stor/db.h"
#include "stor/id.h"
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

// The items that the stored references of src name, links and media
// alike, in no particular order. Failure: "fetch refs of <id>: <cause>".
util::Result<std::vector<stor::ID>> FetchDsts(Queryable& q, const stor::ID& src);

// Replaces the stored references of src (a record of table tbl) with refs,
// in tx. Failure: "failed to clear existing <tbl> refs: <cause>", "failed
// to insert ref: <cause>".
util::Status Replace(Tx& tx, const stor::ID& src, const stor::Table& tbl, const std::vector<Ref>& refs);

}  // namespace stor::ref
