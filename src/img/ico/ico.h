// ICO files whose entries are PNG images (the site's favicon.ico).
#pragma once

#include <string>
#include <vector>

#include "img/image.h"
#include "util/error.h"

namespace img::ico {

inline constexpr size_t kMaxImages = 16;
inline constexpr int kMaxSide = 255;

// The ICO file holding the images in order, each encoded as PNG. At most 16
// images of at most 255 × 255 pixels; nothing is produced unless every image
// passes and encodes.
util::Result<std::string> EncodeAll(const std::vector<Image>& images);

}  // namespace img::ico
