/*
 * Encodes images with EncodeAll and Favicon and checks the ICO bytes: a 6-byte header, a 16-byte
 * directory entry for each image, then the PNG data without gaps. Le32 reads an entry's size and
 * offset, which lead to the PNG that Decode turns back into an image.
 */
#include "img/ico/ico.h"

#include <gtest/gtest.h>

#include "img/codec.h"
#include "testutil/images.h"

namespace img::ico {
namespace {

// Little-endian, so the loop starts at the highest byte, s[at + 3]. Without the unsigned cast a
// byte of 0x80 or more could be negative and overwrite the bits above it.
uint32_t Le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

TEST(EncodeAll, DirectoryEntriesAndPNGData) {
  std::vector<Image> images = {testutil::Photo(16, 16, 4), testutil::Photo(32, 32, 4), testutil::Photo(48, 48, 4)};
  auto ico = EncodeAll(images);
  ASSERT_TRUE(ico);
  ASSERT_EQ(ico->substr(0, 6), std::string("\0\0\1\0\3\0", 6));
  // The first PNG follows the header and three entries: 6 + 3 * 16 = 54.
  uint32_t want_offset = 54;
  for (int i = 0; i < 3; ++i) {
    size_t e = 6 + 16 * i;
    EXPECT_EQ(static_cast<unsigned char>((*ico)[e]), images[i].Width());
    EXPECT_EQ(static_cast<unsigned char>((*ico)[e + 1]), images[i].Height());
    EXPECT_EQ(ico->substr(e + 2, 6), std::string("\0\0\1\0\x20\0", 6));
    uint32_t size = Le32(*ico, e + 8), offset = Le32(*ico, e + 12);
    EXPECT_EQ(offset, want_offset);
    std::string png = ico->substr(offset, size);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    auto back = Decode("image/png", png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Width(), images[i].Width());
    want_offset += size;
  }
  EXPECT_EQ(want_offset, ico->size());
}

TEST(EncodeAll, Limits) {
  // An entry holds each side in one byte, so 255 is the largest that passes.
  auto big = EncodeAll({testutil::Photo(16, 16), testutil::Photo(256, 256)});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().text(), "image[1] too big (256x256); limit is: 255x255");
  EXPECT_TRUE(EncodeAll({testutil::Photo(255, 255)}));

  std::vector<Image> many(17, testutil::Photo(4, 4));
  auto too_many = EncodeAll(many);
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().text(), "17 is too many images; max is: 16");

  auto none = EncodeAll({});
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::string("\0\0\1\0\0\0", 6));
}

TEST(Favicon, SixteenThirtyTwoFortyEight) {
  auto ico = Favicon(testutil::Photo(300, 200));
  ASSERT_TRUE(ico);
  // Width bytes of the entries: 6, 6 + 16 and 6 + 32.
  EXPECT_EQ(static_cast<unsigned char>((*ico)[6]), 16);
  EXPECT_EQ(static_cast<unsigned char>((*ico)[22]), 32);
  EXPECT_EQ(static_cast<unsigned char>((*ico)[38]), 48);
  // A square smaller than a bound keeps its size.
  auto small = Favicon(testutil::Photo(20, 20));
  ASSERT_TRUE(small);
  EXPECT_EQ(static_cast<unsigned char>((*small)[38]), 20);
}

}  // namespace
}  // namespace img::ico
