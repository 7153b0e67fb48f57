#include <gtest/gtest.h>
#include <vips/vips8>

#include <algorithm>
#include <cstdlib>

#include "img/transform.h"
#include "render/image.h"
#include "testutil/images.h"

namespace render {
namespace {

using opt::imgvar::ImgVar;

img::Image InMemory(const img::Image& im) { return img::Image(im.V().copy_memory()); }

// The mean and the largest difference of one band value between two
// pictures in memory of the same size and bands.
std::pair<double, int> Difference(const img::Image& a, const img::Image& b) {
  const auto* p = static_cast<const unsigned char*>(a.V().data());
  const auto* q = static_cast<const unsigned char*>(b.V().data());
  const size_t n = static_cast<size_t>(a.Width()) * a.Height() * a.Bands();
  long long sum = 0;
  int worst = 0;
  for (size_t i = 0; i < n; ++i) {
    const int d = std::abs(int(p[i]) - int(q[i]));
    sum += d;
    worst = std::max(worst, d);
  }
  return {static_cast<double>(sum) / static_cast<double>(std::max<size_t>(1, n)), worst};
}

// What a variant would be made straight from the whole picture.
img::Image Straight(const img::Image& whole, ImgVar var, img::Size size) {
  if (var == ImgVar::Censor) return img::BlurInto(whole, 10, size);
  if (var == ImgVar::Teaser) return img::BlurInto(whole, 100, size);
  return img::Resize(whole, size);
}

TEST(Fitter, GivesEveryVariantItsBoxAndThePictureOfAStraightFit) {
  struct Case {
    int w, h;
  } cases[] = {
      {1500, 1100},  // larger than every box
      {1401, 933},   // odd sides
      {733, 1403},   // portrait
      {700, 500},    // between Medium and Large
      {300, 200},    // inside every box
      {2000, 3},     // thinner than a box's rounding
  };
  for (const auto& c : cases) {
    const img::Image whole = InMemory(testutil::Photo(c.w, c.h));
    Fitter fitter(whole);
    for (img::Size size : {img::Size::Large, img::Size::Medium, img::Size::Small}) {
      for (ImgVar var : {ImgVar::Normal, ImgVar::Censor, ImgVar::Teaser}) {
        const img::Image got = InMemory(fitter.Unmarked(var, size));
        const img::Image want = InMemory(Straight(whole, var, size));
        const auto [w, h] = size.Dimensions(c.w, c.h);
        ASSERT_EQ(got.Width(), w) << c.w << "x" << c.h << " " << size.String();
        ASSERT_EQ(got.Height(), h) << c.w << "x" << c.h << " " << size.String();
        const auto [mean, worst] = Difference(got, want);
        // Rounding, not a shifted, darker or blurrier picture.
        EXPECT_LE(worst, 6) << c.w << "x" << c.h << " " << size.String() << " mean " << mean;
        EXPECT_LT(mean, 3.0) << c.w << "x" << c.h << " " << size.String();
      }
    }
  }
}

TEST(Fitter, GivesTheSamePixelsWhateverWasAskedForBefore) {
  const img::Image whole = InMemory(testutil::Photo(1401, 933));
  Fitter down(whole);
  for (img::Size size : {img::Size::Large, img::Size::Medium}) down.Fit(size);
  for (ImgVar var : {ImgVar::Normal, ImgVar::Censor, ImgVar::Teaser}) {
    for (img::Size size : {img::Size::Small, img::Size::Medium}) {
      Fitter fresh(whole);
      const img::Image a = InMemory(fresh.Unmarked(var, size));
      const img::Image b = InMemory(down.Unmarked(var, size));
      EXPECT_EQ(Difference(a, b).second, 0) << size.String();
    }
  }
}

}  // namespace
}  // namespace render
