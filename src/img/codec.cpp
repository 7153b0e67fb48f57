#include "img/codec.h"

#include <fmt/format.h>
#include <glib.h>
#include <jxl/decode.h>
#include <vips/vips8>
#include <webp/mux.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <memory>

#include "img/ico/ico.h"
#include "img/transform.h"

namespace img {

namespace {

using vips::VImage;
using vips::VError;

// The decoders accepted for pictures: vips' class name, which content
// sniffing reports, and the operation to call.
struct Loader {
  std::string_view type;
  std::string_view op;
};
constexpr std::array<Loader, 6> kLoaders = {{
    {"VipsForeignLoadJpegBuffer", "jpegload_buffer"},
    {"VipsForeignLoadPngBuffer", "pngload_buffer"},
    {"VipsForeignLoadNsgifBuffer", "gifload_buffer"},
    {"VipsForeignLoadWebpBuffer", "webpload_buffer"},
    {"VipsForeignLoadHeifBuffer", "heifload_buffer"},
    {"VipsForeignLoadJxlBuffer", "jxlload_buffer"},
}};

// The operation of the accepted decoder that recognises bytes, or "".
std::string_view Sniff(std::string_view bytes) {
  if (bytes.empty()) return "";
  const char* found = vips_foreign_find_load_buffer(bytes.data(), bytes.size());
  vips_error_clear();
  if (found == nullptr) return "";
  for (const Loader& l : kLoaders) {
    if (l.type == found) return l.op;
  }
  return "";
}

bool IsHEIF(std::string_view mime) { return mime == "image/heic" || mime == "image/heif"; }

util::Error DecodeError(std::string_view mime, std::string_view cause) {
  return util::Error(fmt::format("decoding image type {}: {}", mime, cause));
}

// vips reports with trailing line feeds and sometimes several lines.
std::string Clean(const char* text) {
  std::string s = text != nullptr ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  std::replace(s.begin(), s.end(), '\n', ';');
  return s;
}

// Finds the decoder for bytes: by media type for HEIC/HEIF, else by content.
util::Result<std::string> FindLoader(std::string_view mime, std::string_view bytes) {
  if (bytes.empty()) return util::Fail(DecodeError(mime, "image: unknown format"));
  if (IsHEIF(mime)) return std::string("heifload_buffer");
  std::string_view op = Sniff(bytes);
  if (op.empty()) return util::Fail(DecodeError(mime, "image: unknown format"));
  return std::string(op);
}

// Opens the picture lazily: the header is read, the pixels are not yet.
// The bytes must outlive the returned image's use.
util::Result<VImage> Open(std::string_view mime, std::string_view bytes, const std::string& loader,
                          int jpeg_shrink = 1) {
  try {
    VipsBlob* blob = vips_blob_new(nullptr, bytes.data(), bytes.size());
    auto options = VImage::option()->set("buffer", blob)->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
    if (jpeg_shrink > 1) options->set("shrink", jpeg_shrink);
    VImage out;
    options->set("out", &out);
    std::string op = loader;
    vips_area_unref(VIPS_AREA(blob));
    VImage::call(op.c_str(), options);
    if (static_cast<long long>(out.width()) * out.height() > kMaxPixels) {
      return util::Fail(DecodeError(
          mime, fmt::format("image too large ({}x{}); limit is {} megapixels", out.width(), out.height(),
                            kMaxPixels / 1'000'000)));
    }
    return out;
  } catch (const VError& e) {
    return util::Fail(DecodeError(mime, Clean(e.what())));
  }
}

// Colour pictures with a profile of their own (Display P3, Adobe RGB, a
// printer's CMYK) are converted from it to sRGB, the space the site's
// pictures are published in without a profile: taken as sRGB as they
// stand, their colours would come out dull or shifted. A profile that vips
// cannot use leaves the picture to the plain conversion below.
VImage ToSRGB(VImage im, bool grey) {
  if (grey || im.get_typeof(VIPS_META_ICC_NAME) == 0) return im;
  try {
    return im.icc_transform("srgb", VImage::option()
                                        ->set("embedded", true)
                                        ->set("intent", VIPS_INTENT_RELATIVE)
                                        ->set("depth", 8));
  } catch (const VError&) {
    vips_error_clear();
    return im;
  }
}

// Brings pixels to 8-bit sRGB (or 8-bit grey) and decodes them into memory,
// which is where a truncated or corrupt file shows.
util::Result<Image> Materialise(std::string_view mime, VImage im) {
  try {
    VipsInterpretation interp = im.interpretation();
    bool grey = interp == VIPS_INTERPRETATION_B_W || interp == VIPS_INTERPRETATION_GREY16;
    im = ToSRGB(std::move(im), grey);
    interp = im.interpretation();
    if (im.format() != VIPS_FORMAT_UCHAR || (!grey && interp != VIPS_INTERPRETATION_sRGB)) {
      im = im.colourspace(grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB);
      if (im.format() != VIPS_FORMAT_UCHAR) im = im.cast(VIPS_FORMAT_UCHAR);
    }
    VImage out = im.copy_memory();
    // Nothing of the file's metadata travels with the pixels: encoders never
    // write it, and some loaders leave blobs that point into buffers freed
    // with the loader.
    char** fields = vips_image_get_fields(out.get_image());
    for (char** f = fields; *f != nullptr; ++f) {
      vips_image_remove(out.get_image(), *f);
    }
    g_strfreev(fields);
    return Image(out);
  } catch (const VError& e) {
    return util::Fail(DecodeError(mime, Clean(e.what())));
  }
}

util::Error EncodeError(std::string_view mime, std::string_view cause) {
  return util::Error(fmt::format("encoding image type {}: {}", mime, cause));
}

// webp with no metadata but the XMP packet, if any, as its "XMP " chunk.
// vips 8.14 writes an EXIF block of its own making into WebP files even
// when told to strip (with "uncalibrated" as the colour space and a header
// that readers call improper); it goes here.
util::Result<std::string> WebPMetadata(std::string_view mime, const std::string& webp, std::string_view xmp) {
  const WebPData in{reinterpret_cast<const uint8_t*>(webp.data()), webp.size()};
  std::unique_ptr<WebPMux, decltype(&WebPMuxDelete)> mux(WebPMuxCreate(&in, 0), WebPMuxDelete);
  if (!mux) return util::Fail(EncodeError(mime, "could not read the encoded picture to set its metadata"));
  for (const char* fourcc : {"EXIF", "ICCP", "XMP "}) {
    const WebPMuxError err = WebPMuxDeleteChunk(mux.get(), fourcc);
    if (err != WEBP_MUX_OK && err != WEBP_MUX_NOT_FOUND) {
      return util::Fail(EncodeError(mime, "could not remove the metadata"));
    }
  }
  const WebPData chunk{reinterpret_cast<const uint8_t*>(xmp.data()), xmp.size()};
  if (!xmp.empty() && WebPMuxSetChunk(mux.get(), "XMP ", &chunk, 1) != WEBP_MUX_OK) {
    return util::Fail(EncodeError(mime, "could not add the metadata"));
  }
  WebPData out{nullptr, 0};
  if (WebPMuxAssemble(mux.get(), &out) != WEBP_MUX_OK) {
    WebPDataClear(&out);
    return util::Fail(EncodeError(mime, "could not assemble the picture with its metadata"));
  }
  std::string bytes(reinterpret_cast<const char*>(out.bytes), out.size);
  WebPDataClear(&out);
  return bytes;
}

// Encodes im; with an XMP packet, the packet is the only metadata written
// (decoded pictures hold none of their file's).
util::Result<std::string> Save(std::string_view mime, const VImage& im, const char* suffix, vips::VOption* options,
                               std::string_view xmp) {
  void* buf = nullptr;
  size_t size = 0;
  try {
    if (xmp.empty() || std::string_view(suffix) == ".webp") {
      im.write_to_buffer(suffix, &buf, &size, options->set("strip", true));
    } else {
      VImage tagged = im.copy();
      vips_image_set_blob_copy(tagged.get_image(), "xmp-data", xmp.data(), xmp.size());
      tagged.write_to_buffer(suffix, &buf, &size, options->set("strip", false));
    }
  } catch (const VError& e) {
    return util::Fail(EncodeError(mime, Clean(e.what())));
  }
  std::string out(static_cast<const char*>(buf), size);
  g_free(buf);
  if (std::string_view(suffix) == ".webp") return WebPMetadata(mime, out, xmp);
  return out;
}

// Whether a JPEG XL file holds every frame it announces. vips decodes JPEG
// XL on several threads, and a file cut short then sometimes comes out as
// a picture of the announced size with no error (seen about one time in
// eight with libjxl 0.7 and vips 8.14, never on one thread). libjxl's own
// decoder on this thread reads the whole file once more, handing the
// pixels to a callback that drops them, so no buffer of the picture's size
// is needed.
util::Status CheckJXLWhole(std::string_view mime, std::string_view bytes) {
  std::unique_ptr<JxlDecoder, void (*)(JxlDecoder*)> dec(JxlDecoderCreate(nullptr), JxlDecoderDestroy);
  if (!dec) return util::Fail(DecodeError(mime, "out of memory"));
  if (JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS) {
    return util::Fail(DecodeError(mime, "JPEG XL decoder refused its events"));
  }
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  if (JxlDecoderSetInput(dec.get(), data, bytes.size()) != JXL_DEC_SUCCESS) {
    return util::Fail(DecodeError(mime, "JPEG XL decoder refused its input"));
  }
  JxlDecoderCloseInput(dec.get());
  const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  auto drop = [](void*, size_t, size_t, size_t, const void*) {};
  while (true) {
    switch (JxlDecoderProcessInput(dec.get())) {
      case JXL_DEC_SUCCESS:
        return {};
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
        if (JxlDecoderSetImageOutCallback(dec.get(), &format, drop, nullptr) != JXL_DEC_SUCCESS) {
          return util::Fail(DecodeError(mime, "JPEG XL decoder refused its output"));
        }
        break;
      case JXL_DEC_FULL_IMAGE:
        break;  // the next frame, if any
      case JXL_DEC_NEED_MORE_INPUT:
        return util::Fail(DecodeError(mime, "truncated JPEG XL file"));
      default:
        return util::Fail(DecodeError(mime, "corrupt JPEG XL file"));
    }
  }
}

// The picture's pixels in memory, as Materialise makes them; a JPEG XL
// file is first checked whole.
util::Result<Image> Pixels(std::string_view mime, std::string_view bytes, const std::string& loader, VImage im) {
  if (loader == "jxlload_buffer") TRY(CheckJXLWhole(mime, bytes));
  return Materialise(mime, std::move(im));
}

}  // namespace

util::Result<Header> ReadHeader(std::string_view mime, std::string_view bytes) {
  Init();
  std::string loader = TRY(FindLoader(mime, bytes));
  VImage im = TRY(Open(mime, bytes, loader));
  return Header{im.width(), im.height(), loader};
}

util::Result<Image> Decode(std::string_view mime, std::string_view bytes) {
  Init();
  std::string loader = TRY(FindLoader(mime, bytes));
  VImage im = TRY(Open(mime, bytes, loader));
  return Pixels(mime, bytes, loader, im);
}

util::Result<Image> DecodeAtLeast(std::string_view mime, std::string_view bytes, int w, int h) {
  Init();
  std::string loader = TRY(FindLoader(mime, bytes));
  VImage im = TRY(Open(mime, bytes, loader));
  if (loader != "jpegload_buffer") return Pixels(mime, bytes, loader, im);
  // JPEG decodes at 1/2, 1/4 or 1/8 nearly for free; keep the largest
  // reduction whose result (sides rounded down) still covers (w, h).
  int shrink = 1;
  for (int s : {8, 4, 2}) {
    if (im.width() / s >= w && im.height() / s >= h) {
      shrink = s;
      break;
    }
  }
  if (shrink > 1) im = TRY(Open(mime, bytes, loader, shrink));
  return Materialise(mime, im);
}

namespace {
std::atomic<std::uint64_t> encodes{0};
}  // namespace

std::uint64_t EncodeCount() { return encodes.load(std::memory_order_relaxed); }

util::Result<std::string> Encode(std::string_view mime, const Image& image, Quality q, std::string_view xmp) {
  encodes.fetch_add(1, std::memory_order_relaxed);
  if (q.value() < 1 || q.value() > 100) {
    return util::Fail(util::Wrap(util::Error("invalid quality"), fmt::format("{}", q.value())));
  }
  if (mime == "image/ico") return Favicon(image);
  if (image.Empty()) return util::Fail(EncodeError(mime, "empty image"));
  Init();
  const VImage& im = image.V();
  int Q = q.value();
  if (mime == "image/webp") {
    return Save(mime, im, ".webp", VImage::option()->set("Q", Q)->set("effort", 4)->set("lossless", false), xmp);
  }
  if (mime == "image/jpeg") {
    return Save(mime, im, ".jpg", VImage::option()->set("Q", Q)->set("interlace", false), xmp);
  }
  if (mime == "image/png") return Save(mime, im, ".png", VImage::option(), xmp);
  if (mime == "image/avif") {
    // The encoder's speed 6 is effort 3 on vips' scale (effort = 9 - speed).
    return Save(mime, im, ".avif", VImage::option()->set("Q", Q)->set("effort", 3)->set("lossless", false), xmp);
  }
  if (mime == "image/jxl") {
    return Save(mime, im, ".jxl", VImage::option()->set("Q", Q)->set("effort", 7)->set("lossless", false), xmp);
  }
  return util::Fail(util::Wrap(util::Error("no encoder for mime type"), mime));
}

std::pair<Meta, util::Status> ReadMeta(std::string_view mime, std::string_view bytes) {
  Init();
  Meta meta;
  std::string_view container = "jpegload_buffer";
  if (mime == "image/png") container = "pngload_buffer";
  if (IsHEIF(mime) || mime == "image/avif") container = "heifload_buffer";
  if (mime == "image/webp") container = "webpload_buffer";

  // A file of another format than its container has no metadata there.
  if (Sniff(bytes) != container) return {meta, {}};

  auto im = Open(mime, bytes, std::string(container));
  if (!im) return {meta, util::Fail(util::Wrap(im.error(), "error reading image metadata"))};
  try {
    if (im->get_typeof(VIPS_META_ORIENTATION) != 0) {
      int o = im->get_int(VIPS_META_ORIENTATION);
      if (o >= 0 && o <= 0xffff) meta.Orientation = static_cast<Orientation>(o);
    }
  } catch (const VError& e) {
    return {meta, util::Fail(util::Wrap(util::Error(Clean(e.what())), "error reading image metadata"))};
  }
  return {meta, {}};
}

util::Result<std::string> Favicon(const Image& image) {
  Image square = SquareCrop(image);
  std::vector<Image> icons;
  for (int bound : {16, 32, 48}) icons.push_back(Resize(square, Size(bound)));
  return ico::EncodeAll(icons);
}

}  // namespace img
