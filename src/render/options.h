// What one publishing pass does: everything, the items saves name as
// changed, or the items modified since a moment, and whether it first
// deletes what the site no longer produces.
#pragma once

#include <set>

#include "stor/id.h"
#include "stor/time.h"
#include "util/log/log.h"

namespace render {

struct Options {
  stor::Time Since{};  // set: the items whose mod is at or after its second
  bool Clean = false;  // delete every file of the destination that no item produces
  // The items saves changed or deleted (render/changes.h); with Since, the
  // pass takes both.
  std::set<stor::ID> Changed{};

  // Every item: neither Since nor Changed names what changed.
  bool All() const { return !Since.IsSet() && Changed.empty(); }
  // What two callers asked, for one pass that serves both: every item when
  // either asked for all, else the earlier Since and both Changed; it
  // cleans when either asked to.
  void Merge(const Options& other);

  // A group "opts" with "since" (Unix seconds) when Since is set, "changed"
  // (how many items) when Changed is not empty and "clean" (true) when
  // Clean is; absent members are left out.
  util::log::Attr LogGrp() const;
};

}  // namespace render
