/*
 * Makes test pictures with vips, encodes them and reads single pixels back. Photo and Corners
 * compute their pixels from the size alone, so repeated runs get the same input.
 */
#include "testutil/images.h"

#include <glib.h>
#include <vips/vips8>

#include <stdexcept>

namespace testutil {

using vips::VImage;

img::Image Photo(int w, int h, int bands) {
  img::Init();
  VImage xy = VImage::xyz(w, h);
  VImage x = xy[0], y = xy[1];
  VImage r = (x * (255.0 / w));
  VImage g = (y * (255.0 / h));
  // Runs from 64 at the top left to just under 191 at the bottom right.
  VImage b = ((x + y) * (127.0 / (w + h))) + 64;
  VImage noise = VImage::gaussnoise(w, h, VImage::option()->set("sigma", 18.0)->set("seed", 7));
  // The one-band noise is added to all three colours alike, and the cast clips results outside 0
  // to 255.
  VImage rgb = (r.bandjoin(g).bandjoin(b) + noise).cast(VIPS_FORMAT_UCHAR);
  rgb = rgb.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  // Alpha rises from transparent at the left to nearly opaque at the right, without noise.
  if (bands == 4) rgb = rgb.bandjoin((x * (255.0 / w)).cast(VIPS_FORMAT_UCHAR));
  return img::Image(rgb.copy_memory());
}

img::Image Corners(int w, int h) {
  img::Init();
  VImage im = VImage::black(w, h, VImage::option()->set("bands", 3)).new_from_image({0, 0, 255});
  // At least one pixel, even for sides under 10.
  int cw = std::max(1, w / 10), ch = std::max(1, h / 10);
  im = im.insert(VImage::black(cw, ch).new_from_image({255, 0, 0}), 0, 0);
  im = im.insert(VImage::black(cw, ch).new_from_image({0, 255, 0}), w - cw, 0);
  im = im.cast(VIPS_FORMAT_UCHAR).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  return img::Image(im.copy_memory());
}

std::string SaveAs(const img::Image& im, const std::string& suffix, int orientation) {
  VImage v = im.V().copy();
  // Set on the copy, so the caller's picture keeps its own metadata.
  if (orientation > 0) v.set(VIPS_META_ORIENTATION, orientation);
  void* buf = nullptr;
  size_t size = 0;
  v.write_to_buffer(suffix.c_str(), &buf, &size);
  std::string out(static_cast<char*>(buf), size);
  // vips allocates the buffer with GLib, so it must be freed the same way.
  g_free(buf);
  return out;
}

std::array<int, 4> Pixel(const img::Image& im, int x, int y) {
  std::vector<double> p = im.V().getpoint(x, y);
  // Alpha defaults to 255, so a picture without an alpha band reads as opaque.
  std::array<int, 4> out{0, 0, 0, 255};
  for (size_t i = 0; i < p.size() && i < 4; ++i) out[i] = static_cast<int>(p[i] + 0.5);
  return out;
}

}  // namespace testutil
