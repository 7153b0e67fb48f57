#include "img/codec.h"

#include <gtest/gtest.h>
#include <vips/vips8>
#include <zlib.h>

#include "img/transform.h"
#include "testutil/images.h"

namespace img {
namespace {

struct Format {
  const char* mime;
  const char* suffix;  // how vips writes it for the test
};

const Format kFormats[] = {
    {"image/jpeg", ".jpg"},  {"image/png", ".png"},   {"image/gif", ".gif"}, {"image/webp", ".webp"},
    {"image/avif", ".avif"}, {"image/heic", ".heic"}, {"image/jxl", ".jxl"},
};

TEST(Decode, EveryAcceptedFormat) {
  Image src = testutil::Photo(64, 48);
  for (const auto& f : kFormats) {
    std::string bytes = testutil::SaveAs(src, f.suffix);
    auto im = Decode(f.mime, bytes);
    ASSERT_TRUE(im) << f.mime << ": " << im.error().text();
    EXPECT_EQ(im->Width(), 64) << f.mime;
    EXPECT_EQ(im->Height(), 48) << f.mime;
    // Sniffing does not need the media type, except for HEIC/HEIF.
    if (std::string(f.mime) != "image/heic") {
      EXPECT_TRUE(Decode("application/octet-stream", bytes)) << f.mime;
    }
  }
}

TEST(Decode, BadInputFailsWithoutCrashing) {
  Image src = testutil::Photo(64, 48);
  for (const auto& f : kFormats) {
    std::string good = testutil::SaveAs(src, f.suffix);
    std::string truncated = good.substr(0, good.size() / 2);
    std::string corrupt = good;
    for (size_t i = corrupt.size() / 4; i < corrupt.size(); i += 7) corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5a);
    for (const auto& [name, bytes] : {std::pair{"truncated", truncated}, std::pair{"corrupt", corrupt}}) {
      auto im = Decode(f.mime, bytes);
      if (im) {
        // A decoder may recover from damaged data, but never by making up a
        // picture of another size.
        EXPECT_EQ(im->Width(), 64) << f.mime << " " << name;
        continue;
      }
      EXPECT_EQ(im.error().text().rfind(std::string("decoding image type ") + f.mime + ": ", 0), 0u)
          << im.error().text();
    }
    EXPECT_FALSE(Decode(f.mime, good.substr(0, 16))) << f.mime;
  }
  for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"empty", ""},
                                    {"text", "hello, this is not a picture"},
                                    {"svg", "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>"}}) {
    auto im = Decode("image/png", bytes);
    ASSERT_FALSE(im) << name;
    EXPECT_EQ(im.error().text(), "decoding image type image/png: image: unknown format") << name;
  }
}

// A PNG whose header claims a size far beyond what is accepted.
std::string PNGClaiming(int w, int h) {
  std::string png = testutil::SaveAs(testutil::Photo(8, 8), ".png");
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
  };
  put32(16, static_cast<uint32_t>(w));  // IHDR data starts at 16
  put32(20, static_cast<uint32_t>(h));
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
  put32(29, static_cast<uint32_t>(crc));
  return png;
}

TEST(Decode, RefusesDecompressionBombs) {
  auto im = Decode("image/png", PNGClaiming(20000, 20000));
  ASSERT_FALSE(im);
  EXPECT_EQ(im.error().text(),
            "decoding image type image/png: image too large (20000x20000); limit is 100 megapixels");
  EXPECT_FALSE(ReadHeader("image/png", PNGClaiming(10001, 10000)));
  auto header = ReadHeader("image/png", PNGClaiming(10000, 10000));
  ASSERT_TRUE(header);  // exactly at the limit
  EXPECT_EQ(header->Width, 10000);
}

TEST(Encode, FormatsQualitiesAndRefusals) {
  Image src = testutil::Photo(64, 48, 4);
  for (const char* mime : {"image/webp", "image/jpeg", "image/png", "image/avif", "image/jxl"}) {
    auto bytes = Encode(mime, src, Quality::High);
    ASSERT_TRUE(bytes) << mime << ": " << bytes.error().text();
    auto back = Decode(mime, *bytes);
    ASSERT_TRUE(back) << mime;
    EXPECT_EQ(back->Width(), 64);
  }
  EXPECT_EQ(Encode("image/webp", src, Quality::Top)->substr(8, 4), "WEBP");
  EXPECT_EQ(Encode("image/jpeg", src, Quality::Top)->substr(0, 2), "\xff\xd8");

  for (int q : {0, 101}) {
    auto bad = Encode("image/webp", src, Quality(q));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), std::to_string(q) + ": invalid quality");
  }
  auto gif = Encode("image/gif", src, Quality::Top);
  ASSERT_FALSE(gif);
  EXPECT_EQ(gif.error().text(), "image/gif: no encoder for mime type");

  // The icon ignores the quality.
  auto ico = Encode("image/ico", src, Quality(0));
  EXPECT_FALSE(ico);  // the quality check comes first
  ico = Encode("image/ico", src, Quality(1));
  ASSERT_TRUE(ico);
  EXPECT_EQ(ico->substr(0, 6), std::string("\0\0\1\0\3\0", 6));
}

TEST(Encode, WritesNoMetadata) {
  std::string jpeg = testutil::SaveAs(testutil::Photo(64, 48), ".jpg", 6);
  auto im = Decode("image/jpeg", jpeg);
  ASSERT_TRUE(im);
  // Decoded pixels carry none of the file's metadata along.
  EXPECT_EQ(im->V().get_typeof("exif-data"), 0u);
  EXPECT_EQ(im->V().get_typeof("orientation"), 0u);
  auto again = Encode("image/jpeg", *im, Quality::Top);
  ASSERT_TRUE(again);
  EXPECT_EQ(ReadMeta("image/jpeg", *again).first.Orientation, 1);
  EXPECT_EQ(again->find("Exif"), std::string::npos);
  auto webp = Encode("image/webp", *im, Quality::Top);
  ASSERT_TRUE(webp);
  EXPECT_EQ(webp->find("EXIF"), std::string::npos);
}

// The mean colour difference (CIEDE2000) of two sRGB pictures of one size;
// below about 1 the eye sees none.
double MeanDeltaE(const vips::VImage& a, const vips::VImage& b) {
  return a.colourspace(VIPS_INTERPRETATION_LAB).dE00(b.colourspace(VIPS_INTERPRETATION_LAB)).avg();
}

// A wide-gamut picture (its pixels in Display P3, with that profile) is
// published in sRGB with the colours it shows: the decoded pixels match the
// picture as made in sRGB. Taken as sRGB as stored, they would not.
TEST(Decode, WideGamutPicturesKeepTheirColours) {
  // Saturated greens and reds, where the two spaces differ most.
  const vips::VImage srgb = (testutil::Photo(64, 48).V() * std::vector<double>{1.0, 0.9, 0.1}).cast(VIPS_FORMAT_UCHAR);
  const vips::VImage p3 = srgb.icc_transform("p3", vips::VImage::option()->set("input_profile", "srgb"));
  void* buf = nullptr;
  size_t size = 0;
  p3.write_to_buffer(".jpg", &buf, &size, vips::VImage::option()->set("Q", 98));
  const std::string jpeg(static_cast<const char*>(buf), size);
  g_free(buf);

  auto plain = vips::VImage::new_from_buffer(jpeg.data(), jpeg.size(), "");
  ASSERT_GT(MeanDeltaE(plain, srgb), 2.5) << "taken as sRGB, the colours are off";
  auto im = Decode("image/jpeg", jpeg);
  ASSERT_TRUE(im) << im.error().text();
  EXPECT_EQ(im->V().bands(), 3);
  EXPECT_LT(MeanDeltaE(im->V(), srgb), 1.0);
  EXPECT_EQ(im->V().get_typeof(VIPS_META_ICC_NAME), 0u) << "published without a profile, as sRGB";
}

// An XMP packet given to the encoder is written in every format that
// holds one (beside it vips adds an EXIF block of its own to JPEG files).
TEST(Encode, WritesTheXMPItIsGiven) {
  const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><!-- rights --></x:xmpmeta>";
  for (const char* mime : {"image/webp", "image/jpeg", "image/png"}) {
    auto out = Encode(mime, testutil::Photo(32, 24), Quality::Med, xmp);
    ASSERT_TRUE(out) << mime << ": " << out.error().text();
    auto back = vips::VImage::new_from_buffer(out->data(), out->size(), "");
    ASSERT_NE(back.get_typeof("xmp-data"), 0u) << mime;
    size_t len = 0;
    const void* data = back.get_blob("xmp-data", &len);
    EXPECT_EQ(std::string(static_cast<const char*>(data), len), xmp) << mime;
  }
}

// A PNG carrying an eXIf chunk with the given orientation.
std::string PNGWithOrientation(int orientation) {
  std::string png = testutil::SaveAs(testutil::Photo(32, 24), ".png");
  std::string exif("MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\0\0\0\0\0\0\0", 26);
  exif[19] = static_cast<char>(orientation);
  std::string chunk = "eXIf" + exif;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), chunk.size());
  std::string len("\0\0\0", 3);
  len.push_back(static_cast<char>(exif.size()));
  std::string crc_bytes;
  for (int i = 3; i >= 0; --i) crc_bytes.push_back(static_cast<char>((crc >> (8 * i)) & 0xff));
  return png.substr(0, 33) + len + chunk + crc_bytes + png.substr(33);  // after the IHDR chunk
}

TEST(ReadMeta, OrientationByContainer) {
  Image src = testutil::Photo(32, 24);
  struct Case {
    const char* mime;
    const char* suffix;
    int written;
    int want;
  } cases[] = {
      {"image/jpeg", ".jpg", 6, 6}, {"image/jpeg", ".jpg", 3, 3},  {"image/jpeg", ".jpg", 0, 1},
      {"image/webp", ".webp", 8, 8},
      // HEIF decoders turn pictures upright themselves and ignore EXIF orientation.
      {"image/avif", ".avif", 6, 1},
      {"image/gif", ".gif", 6, 1},  // GIF carries no orientation
      {"image/jxl", ".jxl", 0, 1},
      {"image/jpeg", ".png", 6, 1},  // read as JPEG, which a PNG is not
  };
  for (const auto& c : cases) {
    std::string bytes = testutil::SaveAs(src, c.suffix, c.written);
    auto [meta, st] = ReadMeta(c.mime, bytes);
    EXPECT_TRUE(st) << c.mime << c.suffix;
    EXPECT_EQ(meta.Orientation, c.want) << c.mime << " " << c.suffix << " " << c.written;
  }
  EXPECT_EQ(ReadMeta("image/png", PNGWithOrientation(5)).first.Orientation, 5);
  EXPECT_EQ(ReadMeta("image/jpeg", PNGWithOrientation(5)).first.Orientation, 1);
  auto [meta, st] = ReadMeta("image/jpeg", "\xff\xd8\xff\xe1 broken");
  EXPECT_FALSE(st);
  EXPECT_EQ(meta.Orientation, 1);
  EXPECT_EQ(st.error().text().rfind("error reading image metadata: ", 0), 0u) << st.error().text();
}

TEST(Upload, SidewaysPhotoComesOutUprightAndClockwise) {
  // Stored 4000 × 3000 with orientation 6: the camera was turned clockwise.
  Image stored = testutil::Corners(4000, 3000);
  std::string jpeg = testutil::SaveAs(stored, ".jpg[Q=90]", 6);
  auto [meta, st] = ReadMeta("image/jpeg", jpeg);
  ASSERT_TRUE(st);
  ASSERT_EQ(meta.Orientation, 6);
  for (bool shrink_on_load : {false, true}) {
    auto decoded = shrink_on_load ? DecodeAtLeast("image/jpeg", jpeg, 960, 1280) : Decode("image/jpeg", jpeg);
    ASSERT_TRUE(decoded);
    Image upright = Orient(*decoded, meta.Orientation);
    if (!shrink_on_load) {
      ASSERT_EQ(upright.Width(), 3000);
      ASSERT_EQ(upright.Height(), 4000);
    }
    upright = ResizeTo(upright, 960, 1280);
    // Red (stored top-left) is now top-right; green (stored top-right) bottom-right.
    auto red = testutil::Pixel(upright, 960 - 20, 20);
    auto green = testutil::Pixel(upright, 960 - 20, 1280 - 20);
    auto blue = testutil::Pixel(upright, 20, 20);
    EXPECT_GT(red[0], 200);
    EXPECT_LT(red[2], 60);
    EXPECT_GT(green[1], 200);
    EXPECT_LT(green[0], 60);
    EXPECT_GT(blue[2], 200);
    EXPECT_LT(blue[0], 60);
  }
}

TEST(DecodeAtLeast, NeverSmallerThanAsked) {
  std::string jpeg = testutil::SaveAs(testutil::Photo(4001, 3001), ".jpg");
  struct Case {
    int w, h;
  } cases[] = {{1280, 960}, {500, 376}, {1000, 750}, {4001, 3001}, {2001, 1}};
  for (const auto& c : cases) {
    auto im = DecodeAtLeast("image/jpeg", jpeg, c.w, c.h);
    ASSERT_TRUE(im);
    EXPECT_GE(im->Width(), c.w);
    EXPECT_GE(im->Height(), c.h);
    EXPECT_LT(im->Width(), 2 * c.w + 2) << "decoded larger than needed for " << c.w;
  }
}

}  // namespace
}  // namespace img
