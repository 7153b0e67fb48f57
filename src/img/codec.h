// Decoding and encoding pictures, and reading their EXIF orientation.
//
// Accepted formats: JPEG, PNG, GIF, WebP, AVIF, JPEG XL and HEIC/HEIF,
// recognised by content (HEIC/HEIF also by media type). Pictures larger
// than kMaxPixels are refused before their pixels are decoded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "img/image.h"
#include "img/size.h"
#include "util/error.h"

namespace img {

// The largest picture accepted, in pixels (100 megapixels).
inline constexpr long long kMaxPixels = 100'000'000;

// Width, height and format of an encoded picture, read from its header only.
struct Header {
  int Width = 0;
  int Height = 0;
  std::string Loader;  // the decoder that recognised it, e.g. "jpegload_buffer"
};

// Reads the header of an accepted format; fails like Decode.
util::Result<Header> ReadHeader(std::string_view mime, std::string_view bytes);

// Decodes a whole picture into memory. Failure:
// "decoding image type <mime>: <cause>".
util::Result<Image> Decode(std::string_view mime, std::string_view bytes);

// Decodes a picture that is about to be reduced to at least (w, h) pixels
// (sides as stored, before any orientation): JPEG files decode at the
// largest reduction that still covers that size, which is much faster.
// The result is never smaller than (w, h) when the stored picture is not.
util::Result<Image> DecodeAtLeast(std::string_view mime, std::string_view bytes, int w, int h);

// Encodes as "image/webp" (lossy, effort 4), "image/jpeg" (baseline),
// "image/png", "image/avif", "image/jxl" or "image/ico" (three icon sizes;
// q unused). No metadata of the source is ever written; a non-empty xmp
// packet is embedded where the format holds one (not in ICO). Failures:
// "<q>: invalid quality", "<mime>: no encoder for mime type", "encoding
// image type <mime>: <cause>".
util::Result<std::string> Encode(std::string_view mime, const Image& image, Quality q, std::string_view xmp = {});

// The EXIF orientation of a picture whose container the media type names
// (PNG, HEIF, WebP, AVIF; everything else is read as JPEG, so other formats
// keep orientation 1). The Meta is returned also with an error:
// "error reading image metadata: <cause>".
std::pair<Meta, util::Status> ReadMeta(std::string_view mime, std::string_view bytes);

// The site icon: square-cropped, at 16, 32 and 48 pixels, as one ICO file.
util::Result<std::string> Favicon(const Image& image);

// How many pictures Encode was asked to make since the process started, on
// every thread: what shows a picture encoded twice.
std::uint64_t EncodeCount();

}  // namespace img
