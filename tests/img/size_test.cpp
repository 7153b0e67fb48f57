/*
 * Tables of sizes and inputs pin down how a Size scales a picture and how it is read and written
 * as text. Dimensions fits both sides into a square box and never enlarges, while Width and Height
 * set one side to the size and let the other follow. SizeFromStr parses names, and String turns
 * sizes and qualities back into text for messages.
 */
#include "img/size.h"

#include <gtest/gtest.h>

namespace img {
namespace {

// Fractions are cut off, not rounded. For 321 x 1000 in a box of 320, the width becomes 320 and
// the height about 996; fitting that height gives 320 * 320 / 996 = 102.8, so 102.
TEST(Size, DimensionsFitWithoutEnlarging) {
  struct Case {
    Size s;
    int w, h;
    int want_w, want_h;
  } cases[] = {
      {Size::Small, 1000, 2000, 160, 320},
      {Size::Medium, 1000, 2000, 320, 640},
      {Size::Small, 10000, 5, 320, 1},  // never a side of 0
      {Size::Small, 4000, 3, 320, 1},
      {Size::Small, 3, 4000, 1, 320},
      {Size::Small, 4000, 3000, 320, 240},
      {Size::Small, 3000, 4000, 240, 320},
      {Size::Small, 200, 100, 200, 100},  // already fits
      {Size::Small, 320, 320, 320, 320},
      {Size::Medium, 1000, 1000, 640, 640},
      {Size::Large, 2000, 1000, 1280, 640},
      {Size::Small, 321, 1000, 102, 320},  // width shrinks, then the height still needs fitting
      {Size(48), 48, 48, 48, 48},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.s.Dimensions(c.w, c.h), std::make_pair(c.want_w, c.want_h))
        << c.s.String() << " on " << c.w << "x" << c.h;
  }
}

// The side that follows may exceed the size or drop to 0: 3 * 320 / 4000 = 0.24 gives 0. Code that
// needs a drawable picture has to allow for that.
TEST(Size, WidthAndHeightScaleBothWays) {
  struct Case {
    bool by_width;
    Size s;
    int w, h;
    int want_w, want_h;
  } cases[] = {
      {true, Size::Small, 640, 480, 320, 240},
      {true, Size::Small, 160, 90, 320, 180},  // enlarges
      {true, Size::Small, 320, 7, 320, 7},
      {true, Size::Small, 4000, 3, 320, 0},  // no floor of 1
      {false, Size::Small, 480, 640, 240, 320},
      {false, Size::Small, 90, 160, 180, 320},
      {false, Size::Small, 7, 320, 7, 320},
      {false, Size::Small, 3, 4000, 0, 320},
      // An unknown side (a video that could not be measured is 0 x 0)
      // leaves nothing to scale by: the input comes back.
      {true, Size::Small, 0, 0, 0, 0},
      {true, Size::Small, 0, 90, 0, 90},
      {false, Size::Medium, 0, 0, 0, 0},
      {false, Size::Medium, 90, 0, 90, 0},
  };
  for (const auto& c : cases) {
    auto got = c.by_width ? c.s.Width(c.w, c.h) : c.s.Height(c.w, c.h);
    EXPECT_EQ(got, std::make_pair(c.want_w, c.want_h))
        << (c.by_width ? "Width " : "Height ") << c.s.String() << " on " << c.w << "x" << c.h;
  }
}

// Short and long names both work, in any case and with white space around them.
TEST(Size, FromStr) {
  struct Case {
    const char* in;
    Size want;
  } cases[] = {
      {"sml", Size::Small},    {"small", Size::Small}, {"med", Size::Medium}, {"Medium", Size::Medium},
      {" \tLRG \n", Size::Large}, {"large", Size::Large}, {"TOP", Size::Top},
  };
  for (const auto& c : cases) {
    auto [s, st] = SizeFromStr(c.in);
    EXPECT_TRUE(st) << c.in;
    EXPECT_EQ(s, c.want) << c.in;
  }
  // Digits are no name, and inner spaces are not removed. The message quotes the input untrimmed,
  // and the size returned beside the error is Small.
  for (const char* bad : {"huge", " Huge ", "none", "320", "", "s m l"}) {
    auto [s, st] = SizeFromStr(bad);
    ASSERT_FALSE(st) << bad;
    EXPECT_EQ(st.error().text(), std::string("image size not recognized: ") + bad);
    EXPECT_EQ(s, Size::Small) << bad;
  }
}

// Named values print as name and number, others as the bare number, negative ones included.
TEST(Size, StringNamesTheNamedValues) {
  EXPECT_EQ(Size::None.String(), "None(0)");
  EXPECT_EQ(Size::Small.String(), "Small(320)");
  EXPECT_EQ(Size::Medium.String(), "Medium(640)");
  EXPECT_EQ(Size::Large.String(), "Large(1280)");
  EXPECT_EQ(Size::Top.String(), "Top(2560)");
  EXPECT_EQ(Size(48).String(), "48");
  EXPECT_EQ(Size(-1).String(), "-1");
  EXPECT_EQ(Quality::Low.String(), "Low(65)");
  EXPECT_EQ(Quality::Med.String(), "Med(75)");
  EXPECT_EQ(Quality::High.String(), "High(85)");
  EXPECT_EQ(Quality::Top.String(), "Top(90)");
  EXPECT_EQ(Quality(100).String(), "100");
}

}  // namespace
}  // namespace img
