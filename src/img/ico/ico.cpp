/*
 * Packs pictures into one icon file held in a string. A single pass fills two buffers, directory
 * entries and PNG data, while a running offset ties each entry to its data. The buffers are joined
 * behind the header only after every picture has passed, so a failure returns no partial file.
 */
#include "img/ico/ico.h"

#include <fmt/format.h>

#include <cstdint>

#include "img/codec.h"

namespace img::ico {

namespace {

void Put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}

void Put32(std::string& out, std::uint32_t v) {
  // Low byte first, as the format requires: 300 becomes 44, 1, 0, 0.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

}  // namespace

util::Result<std::string> EncodeAll(const std::vector<Image>& images) {
  if (images.size() > kMaxImages) {
    return util::Fail(fmt::format("{} is too many images; max is: {}", images.size(), kMaxImages));
  }
  // Header (6 bytes), one 16-byte entry per image, then the PNG data.
  std::string entries, pngs;
  pngs.reserve(64000);
  // Data starts right after the directory: at 6 + 32 = 38 for two images, and if the first PNG
  // takes 500 bytes, the second entry gets 538.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    const Image& im = images[i];
    if (im.Width() > kMaxSide || im.Height() > kMaxSide) {
      return util::Fail(fmt::format("image[{}] too big ({}x{}); limit is: 255x255", i, im.Width(), im.Height()));
    }
    auto png = Encode("image/png", im, Quality::Top);
    if (!png) return util::Fail(util::Wrap(png.error(), fmt::format("images[{}] failed to encode PNG", i)));
    // The check above keeps each side within the entry's single byte.
    entries.push_back(static_cast<char>(im.Width()));
    entries.push_back(static_cast<char>(im.Height()));
    entries.push_back(0);  // colour count
    entries.push_back(0);  // reserved
    Put16(entries, 1);     // planes
    Put16(entries, 32);    // bits per pixel
    Put32(entries, static_cast<std::uint32_t>(png->size()));
    Put32(entries, offset);
    offset += static_cast<std::uint32_t>(png->size());
    pngs += *png;
  }
  std::string out;
  out.reserve(6 + entries.size() + pngs.size());
  Put16(out, 0);  // reserved
  Put16(out, 1);  // type: icon
  Put16(out, static_cast<std::uint16_t>(images.size()));
  out += entries;
  out += pngs;
  return out;
}

}  // namespace img::ico
