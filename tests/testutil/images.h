// Pictures made by the tests themselves, through vips.
#pragma once

#include <array>
#include <string>

#include "img/image.h"

namespace testutil {

// A photo-like picture: smooth gradients with fine noise, so encoders have
// real work. Deterministic for a given size.
img::Image Photo(int w, int h, int bands = 3);

// A blue picture whose top-left corner (a tenth of each side) is red and
// whose top-right corner is green: shows where a transform moved them.
img::Image Corners(int w, int h);

// Encodes with vips' own savers (not through our codec), e.g. ".jpg",
// ".png[compression=1]"; orientation > 0 writes that EXIF orientation.
std::string SaveAs(const img::Image& im, const std::string& suffix, int orientation = 0);

// The pixel at (x, y) as RGB(A) bytes.
std::array<int, 4> Pixel(const img::Image& im, int x, int y);

}  // namespace testutil
