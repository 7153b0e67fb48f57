#include "link/imgmeta.h"

#include <utility>

namespace lnk {

ImgMeta NewImgMeta(opt::imgvar::ImgVar variant, img::Size size, img::Quality qual, std::string fmt, int w,
                   int h) {
  // The same fit the image writer resizes with, so the announced size and
  // the written file agree.
  auto [x, y] = size.Dimensions(w, h);
  return ImgMeta{variant, size, qual, std::move(fmt), x, y};
}

}  // namespace lnk
