// A watermark's placement in console forms: shown by the placement
// controls, read back from their fields.
#pragma once

#include "img/wtrconf.h"
#include "web/handler.h"

namespace web {

// Scale, Angle, Trans, X and Y, each in the shortest form that reads back
// as the same number.
Data PlacementData(const ::img::WtrConf& c);

// The fields "scale", "angle", "trans", "posx" and "posy" (body, then
// query) into conf. A field that is not a number fails with "issue parsing
// <scale|angle|transparency|position X|position Y> as a number: <why>",
// which the console answers 400.
util::Status ReadPlacement(Request& req, ::img::WtrConf& conf);

}  // namespace web
