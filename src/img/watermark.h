// Laying a watermark onto a picture.
//
// The arithmetic of the placement (box, fit, corner) is our own integer
// code on 32-bit float inputs, truncating toward zero, so that a mark lands
// on the very pixel the placement describes; vips does the pixels.
#pragma once

#include <optional>
#include <utility>

#include "img/image.h"
#include "img/wtrconf.h"
#include "util/error.h"

namespace img {

// The box a mark is fitted into on a w × h picture: Scale percent of each side.
std::pair<int, int> MarkBox(const WtrConf& conf, int w, int h);

// The mark's size fitted into the box, keeping its aspect ratio and never
// enlarging; (0, 0) when the box has a zero side.
std::pair<int, int> FitMark(int mark_w, int mark_h, int box_w, int box_h);

// The top-left corner of a mark_w × mark_h mark on a w × h picture.
std::pair<int, int> MarkOrigin(const WtrConf& conf, int w, int h, int mark_w, int mark_h);

// The picture with the mark drawn over it (source over): fitted into its
// box with Lanczos3, turned by Angle degrees counter-clockwise onto a
// transparent canvas (bicubic), made Trans percent more transparent, and
// placed by MarkOrigin, clipped at the edges. conf absent: the default
// placement. The result has the base's bands (grey bases become colour).
util::Result<Image> Watermark(const Image& base, const Image& mark, const std::optional<WtrConf>& conf);

}  // namespace img
