/*
 * Runs watermark records through a freshly migrated database: saving, fetching, drawing onto a
 * picture and deleting. The fixture's Saved encodes a solid red square as PNG, feeds it to
 * ImgInput and commits the record, and the tests then read it back by ID. Red marks on a blue base
 * let the drawing checks work out the blend from the red channel alone.
 */
#include "stor/water/water.h"

#include <gtest/gtest.h>
#include <vips/vips8>

#include "stor/errors.h"
#include "testutil/db.h"
#include "testutil/images.h"

namespace stor::water {
namespace {

using vips::VImage;

::img::Image Solid(int w, int h, std::vector<double> px) {
  ::img::Init();
  // The number of values in px sets the band count: four give an alpha channel, three a picture
  // without one.
  VImage v = VImage::black(w, h, VImage::option()->set("bands", static_cast<int>(px.size()))).new_from_image(px);
  return ::img::Image(v.cast(VIPS_FORMAT_UCHAR).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)));
}

class WaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Catches the log lines of the migrations and is gone when SetUp returns, so the tests
    // themselves log normally.
    testutil::LogCapture quiet;
    db_ = testutil::MigratedDB(dir_);
  }

  // A saved watermark whose picture is an opaque red square.
  Water Saved(const std::string& name, std::optional<::img::WtrConf> conf = std::nullopt) {
    Water w;
    w.ID = NewID();
    w.Name = name;
    util::MemReader r(testutil::SaveAs(Solid(400, 400, {255, 0, 0, 255}), ".png"));
    util::Context ctx;
    // EXPECT rather than ASSERT, because an ASSERT needs a function that returns void.
    EXPECT_TRUE(w.Img.ImgInput(ctx, "image/png", r));
    w.Img.WaterConf = conf;
    auto tx = db_->Begin();
    EXPECT_TRUE(tx);
    auto st = w.Save(*tx);
    EXPECT_TRUE(st) << (st ? "" : st.error().text());
    EXPECT_TRUE(tx->Commit());
    return w;
  }

  // Declared before db_, so the database is closed before its folder is removed.
  testutil::ScratchDir dir_;
  std::unique_ptr<DB> db_;
};

TEST_F(WaterTest, SaveFetchListAndDefaultPlacement) {
  Water a = Saved("signature");
  Water b = Saved("logo");
  Water got = FetchByID(*db_, a.ID).value();
  EXPECT_EQ(got.Name, "signature");
  EXPECT_EQ(got.Img.ID, a.Img.ID);
  EXPECT_EQ(got.Img.X, 400);
  EXPECT_FALSE(got.Img.Loaded());
  ASSERT_TRUE(got.Img.WaterConf.has_value());  // a new picture gets the default placement
  EXPECT_EQ(*got.Img.WaterConf, ::img::WtrConf::Default());

  auto list = FetchList(*db_).value();
  ASSERT_EQ(list.size(), 2u);
  // Checks descending ID order without assuming which of the two saves got the greater ID.
  EXPECT_GT(list[0].ID.String(), list[1].ID.String());

  auto missing = FetchByID(*db_, NewID());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(util::Is(missing.error(), ErrNotFound));

  Water dup = b;
  // New IDs for the record and its picture leave the name as the one value that clashes.
  dup.ID = NewID();
  dup.Img.ID = NewID();
  auto tx = db_->Begin().value();
  EXPECT_FALSE(dup.Save(tx));  // names are unique
}

TEST_F(WaterTest, ApplyByVariant) {
  Water w = Saved("mark", ::img::WtrConf{0, 0, 50, 0, 40});
  Water stored = FetchByID(*db_, w.ID).value();
  ::img::Image base = Solid(1000, 500, {0, 0, 255});
  struct Case {
    opt::imgvar::ImgVar var;
    int red;  // the red channel inside the mark: 255 × (1 - transparency)
  } cases[] = {
      {opt::imgvar::ImgVar::Normal, 153},  // 40 % transparent
      {opt::imgvar::ImgVar::Censor, 255},  // opaque on censored views
      {opt::imgvar::ImgVar::Teaser, 166},  // 35 %: seven eighths of 40
  };
  for (const auto& c : cases) {
    auto out = stored.Apply(*db_, base, std::nullopt, c.var);
    ASSERT_TRUE(out) << out.error().text();
    // The blue base has no red, so this channel shows the mark's opacity: 255 × 0.6 = 153.
    EXPECT_NEAR(testutil::Pixel(*out, 500, 250)[0], c.red, 3) << c.var.String();
    // The mark is half the base's height and centred, (1000 - 250) / 2 = 375, so x = 374 is the
    // last column to its left.
    EXPECT_EQ(testutil::Pixel(*out, 374, 250)[0], 0) << "outside the 250 × 250 mark at (375, 125)";
  }
  // A placement given for one image wins and is not changed by the variant.
  std::optional<::img::WtrConf> own = ::img::WtrConf{100, 0, 50, 0, 20};
  auto out = stored.Apply(*db_, base, own, opt::imgvar::ImgVar::Censor);
  ASSERT_TRUE(out);
  // Placed at the right edge, the mark covers x 750 to 999; the centred stored placement would end
  // at 624. A red of 255 instead of 204 (80 %) shows that Censor still draws it opaque, while own
  // keeps its 20.
  EXPECT_EQ(testutil::Pixel(*out, 900, 250)[0], 255);
  EXPECT_EQ(own->Trans, 20);

  Water broken = stored;
  // An empty picture under an ID that has no row leaves Apply nothing to draw.
  broken.Img = stor::img::Img();
  broken.Img.ID = NewID();
  auto failed = broken.Apply(*db_, base, std::nullopt, opt::imgvar::ImgVar::Normal);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text().rfind("applying watermark: ", 0), 0u) << failed.error().text();
}

TEST_F(WaterTest, DeleteDetachesImagesAndTheSiteDefault) {
  Water w = Saved("mark");
  ASSERT_TRUE(db_->Exec("INSERT INTO site (name, value) VALUES ('def_watermark', ?)", {w.ID}));
  ASSERT_TRUE(w.Delete(*db_));
  // Starts at -1, so a Scan that wrote nothing could not pass for a count of zero.
  int64_t n = -1;
  ASSERT_TRUE(db_->QueryRow("SELECT count(*) FROM site WHERE name = 'def_watermark'").Scan(n));
  EXPECT_EQ(n, 0);
  ASSERT_TRUE(db_->QueryRow("SELECT count(*) FROM img WHERE id = ?", {w.Img.ID}).Scan(n));
  EXPECT_EQ(n, 0);
}

}  // namespace
}  // namespace stor::water
