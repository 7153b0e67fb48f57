// What a save tells the renderer it changed. A pass that is handed the
// items a save wrote renders exactly those, and its record of what every
// written page shows (render/record.h) gives the pages that show them;
// items found by their modification time are left for the changes nobody
// announced (those made while the program was not running, met by the
// full pass at start-up, and callers that name none).
#pragma once

#include <cstdint>
#include <set>

#include "stor/db.h"
#include "stor/id.h"
#include "stor/time.h"
#include "util/error.h"

namespace render {

// The items that saving or deleting the record id changes: the record
// itself when it is an item, and those of the items stored with it
// (stor::item::StoredWith) that were modified in since's second or later,
// which a save that left them as they were did not touch: all of them when
// since is unset. Read after a save commits, and before a deletion (since
// unset), which takes those items with it. Failure: that of the queries.
util::Result<std::set<stor::ID>> Changed(stor::Queryable& q, const stor::ID& id, const stor::Time& since);

// The posts whose publication time lies in (from, to], as Unix seconds:
// what the scheduler changes when they come due. Failure: that of
// stor::item::PostsDue.
util::Result<std::set<stor::ID>> Due(stor::Queryable& q, std::int64_t from, std::int64_t to);

}  // namespace render
