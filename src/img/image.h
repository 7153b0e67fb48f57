// Pictures in memory and what the codec layer reads about them.
//
// An `Image` is an immutable handle on decoded pixels in sRGB with 8-bit
// channels (plus alpha where the picture has one), or in 8-bit grey. Copies
// share the pixels; operations return new images and never change their
// input, and an operation with nothing to do returns its input itself
// (`SameAs` tells). Thread-safe to share.
#pragma once

#include <cstdint>
#include <memory>

namespace vips {
class VImage;
}

namespace img {

// An EXIF orientation code, 1 to 8; 1 means upright.
using Orientation = std::uint16_t;

// What is read from an image file's metadata.
struct Meta {
  img::Orientation Orientation = 1;
};

class Image {
 public:
  Image() = default;  // empty: no pixels
  explicit Image(const vips::VImage& v);

  bool Empty() const { return impl_ == nullptr; }
  int Width() const;
  int Height() const;
  int Bands() const;
  bool HasAlpha() const;
  // True when both handles share the very same pixels.
  bool SameAs(const Image& o) const { return impl_ == o.impl_; }

  // The vips image, for the image modules' own implementation files.
  const vips::VImage& V() const;

 private:
  std::shared_ptr<const vips::VImage> impl_;
};

// Starts the image library once per process (loading its format modules),
// refusing loaders that are not meant for untrusted input. Must run before
// the process changes its root directory; every operation here calls it.
void Init();

}  // namespace img
