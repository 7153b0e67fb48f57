// Watermark placements and the watermark picker.
#pragma once

#include <vector>

#include "funcs/safe.h"
#include "img/wtrconf.h"
#include "stor/id.h"
#include "stor/water/water.h"

namespace funcs::water {

// A placement at full scale, centred, upright and opaque.
inline ::img::WtrConf New() { return ::img::WtrConf{0, 0, 100, 0, 0}; }

// An option "--No Watermark--" with an empty value, selected when id is the
// unset ID, then one option per watermark, by ID, with its escaped name.
SafeHTML ShowOptions(const std::vector<stor::water::Water>& marks, const stor::ID& id);

}  // namespace funcs::water
