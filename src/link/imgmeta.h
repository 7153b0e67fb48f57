// How one published image variant is produced: its treatment, the box it
// is fitted into, the encoder quality and format, and the resulting pixel
// size. Immutable once built; safe to share between threads.
#pragma once

#include <string>

#include "img/size.h"
#include "opt/imgvar/imgvar.h"

namespace lnk {

struct ImgMeta {
  opt::imgvar::ImgVar Variant;  // normal, censor (blurred), teaser, icon
  img::Size Size;               // side of the square box the output fits in
  img::Quality Qual;            // encoder quality
  std::string Fmt;              // "webp", "jpeg", "png" or "ico"
  int X = 0;                    // output width in pixels
  int Y = 0;                    // output height in pixels

  bool operator==(const ImgMeta&) const = default;

  // "image/" followed by Fmt.
  std::string Mime() const { return "image/" + Fmt; }
};

// An ImgMeta whose X and Y are the source's w and h fitted into the size
// box (never enlarged, no side below 1). Icons pass the icon size as their
// source dimensions, so their X and Y equal the size.
ImgMeta NewImgMeta(opt::imgvar::ImgVar variant, img::Size size, img::Quality qual, std::string fmt, int w,
                   int h);

}  // namespace lnk
