// The freshness test of image variants and copied files: outputs that are
// costly to make are kept when they are newer than their item.
#pragma once

#include <string>

#include "stor/time.h"

namespace render {

// True when the file at path exists and its modification time, in whole
// seconds, is later than mod's second. An item's mod has whole seconds
// only, so an output written in the very second the item changed may
// predate the change and counts as stale.
bool UpToDate(const std::string& path, const stor::Time& mod);

}  // namespace render
