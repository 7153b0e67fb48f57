// What one publishing pass does: everything, or only the items modified
// since a moment, and whether it first deletes what the site no longer
// produces.
#pragma once

#include "stor/time.h"
#include "util/log/log.h"

namespace render {

struct Options {
  stor::Time Since{};  // unset: every item; set: items whose mod is at or after its second
  bool Clean = false;  // delete every file of the destination that no item produces

  // A group "opts" with "since" (Unix seconds) when Since is set and
  // "clean" (true) when Clean is; absent members are left out.
  util::log::Attr LogGrp() const;
};

}  // namespace render
