#include "img/watermark.h"

#include <gtest/gtest.h>
#include <vips/vips8>

#include "testutil/images.h"

namespace img {
namespace {

using vips::VImage;

Image Solid(int w, int h, std::vector<double> rgba) {
  Init();
  VImage v = VImage::black(w, h, VImage::option()->set("bands", static_cast<int>(rgba.size()))).new_from_image(rgba);
  return Image(v.cast(VIPS_FORMAT_UCHAR).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)));
}

WtrConf Conf(float x, float y, float scale, float angle, float trans) { return WtrConf{x, y, scale, angle, trans}; }

TEST(WatermarkPlacement, BoxFitAndOrigin) {
  // A 400 × 400 mark at scale 50 on 1000 × 500: box 500 × 250, mark 250 × 250.
  auto [bw, bh] = MarkBox(Conf(0, 0, 50, 0, 0), 1000, 500);
  EXPECT_EQ(bw, 500);
  EXPECT_EQ(bh, 250);
  auto [fw, fh] = FitMark(400, 400, bw, bh);
  EXPECT_EQ(fw, 250);
  EXPECT_EQ(fh, 250);
  EXPECT_EQ(MarkOrigin(Conf(0, 0, 50, 0, 0), 1000, 500, 250, 250), std::make_pair(375, 125));
  EXPECT_EQ(MarkOrigin(Conf(100, 0, 50, 0, 0), 1000, 500, 250, 250), std::make_pair(875, 125));
  EXPECT_EQ(MarkOrigin(Conf(0, -100, 50, 0, 0), 1000, 500, 250, 250), std::make_pair(375, -125));

  struct Case {
    int mw, mh, bw, bh, want_w, want_h;
  } fits[] = {
      {100, 50, 3000, 1500, 100, 50},  // smaller than its box: not enlarged, even at scale 300
      {400, 100, 200, 200, 200, 50},   // width decides
      {100, 400, 200, 200, 50, 200},   // height decides
      {300, 200, 100, 100, 100, 67},   // rounded to the nearest pixel
      {400, 400, 0, 250, 0, 0},        // a zero box draws nothing
  };
  for (const auto& c : fits) {
    EXPECT_EQ(FitMark(c.mw, c.mh, c.bw, c.bh), std::make_pair(c.want_w, c.want_h)) << c.mw << "x" << c.mh;
  }
}

TEST(Watermark, DrawsWhereThePlacementSaysAndClips) {
  Image base = Solid(1000, 500, {0, 0, 255});
  Image mark = Solid(400, 400, {255, 0, 0, 255});
  struct Case {
    float x;
    int left, right;  // first and last red column
  } cases[] = {{0, 375, 624}, {100, 875, 999}};
  for (const auto& c : cases) {
    auto out = Watermark(base, mark, Conf(c.x, 0, 50, 0, 0));
    ASSERT_TRUE(out) << out.error().text();
    ASSERT_EQ(out->Width(), 1000);
    EXPECT_EQ(out->Bands(), 3);
    EXPECT_EQ(testutil::Pixel(*out, c.left, 125)[0], 255) << c.x;
    EXPECT_EQ(testutil::Pixel(*out, c.left - 1, 125)[2], 255) << c.x;
    EXPECT_EQ(testutil::Pixel(*out, c.right, 374)[0], 255) << c.x;
    EXPECT_EQ(testutil::Pixel(*out, c.left, 124)[2], 255) << c.x;
    EXPECT_EQ(testutil::Pixel(*out, c.left, 375)[2], 255) << c.x;
  }
  // The input is left alone.
  EXPECT_EQ(testutil::Pixel(base, 500, 250)[2], 255);
}

TEST(Watermark, TransparencyAndRotation) {
  Image base = Solid(200, 200, {0, 0, 0});
  Image mark = Solid(100, 20, {255, 255, 255, 255});
  auto faded = Watermark(base, mark, Conf(0, 0, 100, 0, 40));
  ASSERT_TRUE(faded);
  EXPECT_NEAR(testutil::Pixel(*faded, 100, 100)[0], 153, 2);  // 60 % white over black

  // Turned a quarter counter-clockwise, a bar red on the left and green on
  // the right stands upright with green at the top.
  VImage bar = Solid(50, 20, {255, 0, 0, 255}).V().join(Solid(50, 20, {0, 255, 0, 255}).V(), VIPS_DIRECTION_HORIZONTAL);
  auto turned = Watermark(base, Image(bar), Conf(0, 0, 100, 90, 0));
  ASSERT_TRUE(turned);
  EXPECT_GT(testutil::Pixel(*turned, 100, 60)[1], 200);   // top: green
  EXPECT_GT(testutil::Pixel(*turned, 100, 140)[0], 200);  // bottom: red
  EXPECT_LT(testutil::Pixel(*turned, 60, 100)[0] + testutil::Pixel(*turned, 60, 100)[1], 50);

  // Without a placement: centred, fitted, opaque.
  auto def = Watermark(base, mark, std::nullopt);
  ASSERT_TRUE(def);
  EXPECT_EQ(testutil::Pixel(*def, 100, 100)[0], 255);

  // A mark with its own transparency blends over the base.
  auto half = Watermark(base, Solid(50, 50, {255, 255, 255, 128}), Conf(0, 0, 100, 0, 0));
  ASSERT_TRUE(half);
  EXPECT_NEAR(testutil::Pixel(*half, 100, 100)[0], 128, 2);
}

}  // namespace
}  // namespace img
