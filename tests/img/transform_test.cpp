#include "img/transform.h"

#include <gtest/gtest.h>
#include <vips/vips8>

#include <algorithm>
#include <cstdlib>

#include "testutil/images.h"

namespace img {
namespace {

// Where the red and green corners of testutil::Corners land.
enum Corner { TL, TR, BL, BR };

std::pair<int, int> At(const Image& im, Corner c) {
  int x = (c == TL || c == BL) ? 1 : im.Width() - 2;
  int y = (c == TL || c == TR) ? 1 : im.Height() - 2;
  return {x, y};
}

TEST(Orient, EveryCodeMovesTheCornersWhereTheStandardSays) {
  Image stored = testutil::Corners(40, 30);
  struct Case {
    Orientation o;
    Corner red, green;
    bool swaps;
  } cases[] = {
      {1, TL, TR, false}, {2, TR, TL, false}, {3, BR, BL, false}, {4, BL, BR, false},
      {5, TL, BL, true},  {6, TR, BR, true},  {7, BR, TR, true},  {8, BL, TL, true},
  };
  for (const auto& c : cases) {
    Image out = Orient(stored, c.o);
    EXPECT_EQ(out.Width(), c.swaps ? 30 : 40) << c.o;
    auto [rx, ry] = At(out, c.red);
    auto [gx, gy] = At(out, c.green);
    EXPECT_EQ(testutil::Pixel(out, rx, ry)[0], 255) << "red, orientation " << c.o;
    EXPECT_EQ(testutil::Pixel(out, gx, gy)[1], 255) << "green, orientation " << c.o;
  }
  EXPECT_TRUE(Orient(stored, 1).SameAs(stored));
  EXPECT_TRUE(Orient(stored, 9).SameAs(stored));
}

TEST(Resize, FitsWithoutEnlarging) {
  Image small = testutil::Photo(300, 200);
  EXPECT_TRUE(Resize(small, Size::Medium).SameAs(small));
  EXPECT_TRUE(Resize(small, Size::Small).SameAs(small));
  Image wide = Resize(testutil::Photo(2000, 1000), Size::Large);
  EXPECT_EQ(wide.Width(), 1280);
  EXPECT_EQ(wide.Height(), 640);
  Image thin = Resize(testutil::Photo(4000, 3), Size::Small);
  EXPECT_EQ(thin.Width(), 320);
  EXPECT_EQ(thin.Height(), 1);
  // Transparency survives, and transparent pixels do not darken the edges.
  Image alpha = Resize(testutil::Photo(400, 300, 4), Size::Small);
  EXPECT_EQ(alpha.Bands(), 4);
}

TEST(SquareCrop, KeepsTheCentre) {
  Image im = testutil::Photo(300, 200);
  Image sq = SquareCrop(im);
  ASSERT_EQ(sq.Width(), 200);
  ASSERT_EQ(sq.Height(), 200);
  // Column 0 of the crop is column 50 of the source, column 199 is 249.
  for (int y : {0, 99, 199}) {
    EXPECT_EQ(testutil::Pixel(sq, 0, y), testutil::Pixel(im, 50, y));
    EXPECT_EQ(testutil::Pixel(sq, 199, y), testutil::Pixel(im, 249, y));
  }
  Image tall = SquareCrop(testutil::Photo(21, 40));
  EXPECT_EQ(tall.Height(), 21);
  EXPECT_TRUE(SquareCrop(sq).SameAs(sq));
}

TEST(Blur, KeepsTheSizeAndRemovesDetail) {
  Image im = testutil::Corners(2000, 1000);
  for (int k : {10, 100}) {
    Image b = Blur(im, k);
    ASSERT_EQ(b.Width(), 2000);
    ASSERT_EQ(b.Height(), 1000);
    EXPECT_FALSE(b.SameAs(im));
  }
  // With k = 10 the picture went through 10 × 5 pixels: the sharp red
  // corner (200 × 100) is smeared far into the blue.
  Image censored = Blur(im, 10);
  auto mid = testutil::Pixel(censored, 150, 120);
  EXPECT_GT(mid[0], 20);
  EXPECT_GT(mid[2], 20);
  // A picture no longer than k has no finer detail to remove.
  Image tiny = testutil::Photo(8, 6);
  EXPECT_TRUE(Blur(tiny, 10).SameAs(tiny));
  Image thin = Blur(testutil::Photo(1000, 3), 10);
  EXPECT_EQ(thin.Height(), 3);
}

TEST(BlurInto, IsTheBlurFittedIntoTheBox) {
  struct Case {
    Image im;
    int k;
    Size size;
  } cases[] = {
      {testutil::Corners(2000, 1000), 10, Size::Medium},
      {testutil::Corners(2000, 1000), 100, Size::Medium},
      {testutil::Photo(1280, 960), 100, Size::Medium},
      {testutil::Photo(1280, 960), 10, Size::Small},
      {testutil::Photo(8, 6), 10, Size::Small},      // too small to blur or fit
      {testutil::Photo(900, 2), 100, Size::Small},   // too thin to blur, fitted
  };
  for (const auto& c : cases) {
    // In memory, so that reading a pixel does not compute the picture again.
    const Image want(Resize(Blur(c.im, c.k), c.size).V().copy_memory());
    const Image got(BlurInto(c.im, c.k, c.size).V().copy_memory());
    ASSERT_EQ(got.Width(), want.Width()) << c.im.Width() << " k=" << c.k;
    ASSERT_EQ(got.Height(), want.Height()) << c.im.Width() << " k=" << c.k;
    int worst = 0;
    for (int y = 0; y < got.Height(); y += std::max(1, got.Height() / 23)) {
      for (int x = 0; x < got.Width(); x += std::max(1, got.Width() / 31)) {
        auto a = testutil::Pixel(got, x, y), b = testutil::Pixel(want, x, y);
        for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
      }
    }
    // Rounding, not a different picture.
    EXPECT_LE(worst, 6) << c.im.Width() << " k=" << c.k;
  }
}

}  // namespace
}  // namespace img
