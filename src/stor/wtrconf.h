// Reading an optional watermark placement from a database column.
#pragma once

#include <optional>

#include "img/wtrconf.h"
#include "stor/db.h"
#include "util/error.h"

namespace stor {

// Lets `row.Scan(..., rec.WaterConf)` read an optional placement with the
// rules of img::ScanWtrConf (found by argument-dependent lookup; it takes
// precedence over the generic optional reader, which would turn empty text
// into a zero placement).
util::Status ScanInto(const Column& c, std::optional<::img::WtrConf>& conf);

}  // namespace stor
