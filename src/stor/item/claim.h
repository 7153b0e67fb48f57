// Before a record is written: is its ID its own, and is the path it is
// published at free? Two items must never share an ID (their pages at
// /-/ID would overwrite each other, and marking an item modified by ID
// would mark both) nor write the same file of the site.
//
// Only the owner's links can meet: every other path of an item lies below
// /-/ and is built from its own ID, and a sound owner's link never lies
// there (lnk::Valid). So the check reads the IDs of all kinds but only the
// owner's links of posts, feeds and files.
#pragma once

#include "stor/db.h"
#include "stor/item/item.h"
#include "util/error.h"

namespace stor::item {

// No error when no item of another table has its ID and no other item
// publishes its owner's link at a file the item's own link would write,
// or at a file where the item needs a folder, or the other way round.
// Other items' links that break the rules are not published and hold
// nothing. Failures of code Clash:
//   "id: <id>: already the ID of <kind> <title>"
//   "link <path> is taken: <kind> <title> is published there"
//   "link <path> conflicts with <kind> <title> at <path>: one would be
//    written inside the other"
// Database failures: "failed to check the ID and link of <table> <id>: <cause>".
// Run it in the transaction that saves the item, so that the answer holds
// when the item is written.
util::Status Claim(Queryable& q, const Item& it);

}  // namespace stor::item
