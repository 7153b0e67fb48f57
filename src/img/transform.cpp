#include "img/transform.h"

#include <vips/vips8>

#include <algorithm>

namespace img {

namespace {

using vips::VImage;

// Resamples with the kernel; pictures with alpha are resampled
// premultiplied so transparent pixels do not bleed their colour.
//
// Lanczos3 shrinks with the kernel alone (gap 0). By default the library
// first box-shrinks by a whole factor, which is meant to be quicker, but at
// factors of 4 to 6 that pipeline costs five to eight times the plain
// kernel; and the plain kernel is also the exact one.
VImage Resample(const VImage& in, int w, int h, VipsKernel kernel) {
  double hs = static_cast<double>(w) / in.width();
  double vs = static_cast<double>(h) / in.height();
  auto opts = [&] {
    auto o = VImage::option()->set("vscale", vs)->set("kernel", kernel);
    return kernel == VIPS_KERNEL_LANCZOS3 ? o->set("gap", 0.0) : o;
  };
  if (!in.has_alpha()) return in.resize(hs, opts());
  VImage out = in.premultiply().resize(hs, opts()).unpremultiply();
  return out.cast(in.format());
}

}  // namespace

Image Orient(const Image& image, Orientation o) {
  if (o < 2 || o > 8 || image.Empty()) return image;
  const VImage& v = image.V();
  switch (o) {
    case 2: return Image(v.fliphor());
    case 3: return Image(v.rot(VIPS_ANGLE_D180));
    case 4: return Image(v.flipver());
    case 5: return Image(v.rot(VIPS_ANGLE_D90).fliphor());   // transpose
    case 6: return Image(v.rot(VIPS_ANGLE_D90));             // clockwise
    case 7: return Image(v.rot(VIPS_ANGLE_D270).fliphor());  // transverse
    default: return Image(v.rot(VIPS_ANGLE_D270));           // 8: counter-clockwise
  }
}

Image ResizeTo(const Image& image, int w, int h) {
  if (image.Empty() || (image.Width() == w && image.Height() == h)) return image;
  return Image(Resample(image.V(), w, h, VIPS_KERNEL_LANCZOS3));
}

Image Resize(const Image& image, Size size) {
  if (image.Empty()) return image;
  auto [w, h] = size.Dimensions(image.Width(), image.Height());
  return ResizeTo(image, w, h);
}

Image SquareCrop(const Image& image) {
  int w = image.Width(), h = image.Height();
  if (image.Empty() || w == h) return image;
  int side = std::min(w, h);
  return Image(image.V().crop((w - side) / 2, (h - side) / 2, side, side));
}

namespace {

// The blur of Blur enlarged to w × h; the input itself when it is too small
// to blur.
Image BlurTo(const Image& image, int k, int w, int h) {
  if (image.Empty() || k <= 0 || std::max(image.Width(), image.Height()) <= k) return image;
  VipsKernel kernel = k == 100 ? VIPS_KERNEL_LANCZOS3 : VIPS_KERNEL_LINEAR;
  // Fitted into a k box, so that the blur of a picture and of the same
  // picture already fitted into a smaller box keep the same detail.
  const auto [sw, sh] = Size(k).Dimensions(image.Width(), image.Height());
  // The shrunken picture is held in memory: it is tiny, and left lazy it
  // would be shrunk again from the whole picture for every tile of the
  // enlargement.
  VImage small = Resample(image.V(), sw, sh, kernel).copy_memory();
  return Image(Resample(small, w, h, kernel));
}

}  // namespace

Image Blur(const Image& image, int k) { return BlurTo(image, k, image.Width(), image.Height()); }

Image BlurInto(const Image& image, int k, Size size) {
  if (image.Empty()) return image;
  auto [w, h] = size.Dimensions(image.Width(), image.Height());
  Image blurred = BlurTo(image, k, w, h);
  // Too small to blur: the picture is only fitted.
  return blurred.Width() == w && blurred.Height() == h ? blurred : ResizeTo(blurred, w, h);
}

}  // namespace img
