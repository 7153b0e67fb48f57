// Pixel operations: orientation, fitting, square crops and blurs. Each
// returns a new image and leaves its input alone; one with nothing to do
// returns its input itself.
#pragma once

#include "img/image.h"
#include "img/size.h"

namespace img {

// Turns a picture stored with EXIF orientation o upright (codes 5 to 8 swap
// width and height; 1 and unknown codes change nothing).
Image Orient(const Image& image, Orientation o);

// Fits the picture into a size × size box (Size::Dimensions), Lanczos3.
Image Resize(const Image& image, Size size);

// Resamples to exactly w × h, Lanczos3; the input itself when it has that size.
Image ResizeTo(const Image& image, int w, int h);

// The centred square whose side is the shorter side.
Image SquareCrop(const Image& image);

// A blur made by fitting the picture into a k × k box and enlarging it back:
// detail as of a picture whose longer side is k pixels. Lanczos3 for
// k = 100, linear otherwise. A picture whose longer side is at most k already
// has no finer detail than that and is returned as it is.
Image Blur(const Image& image, int k);

// Resize(Blur(image, k), size) in one step: the shrunken picture is enlarged
// straight into the size box rather than back to its own size first. What
// the blur leaves has no detail that the second resampling would keep, so
// the two differ only by rounding, and this one does not make and then
// shrink a full-size intermediate.
Image BlurInto(const Image& image, int k, Size size);

}  // namespace img
