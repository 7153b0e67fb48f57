/*
 * Follows uploaded pictures from raw bytes to a stored WebP master. Input feeds a byte string to
 * ImgInput, which decodes, turns and shrinks it and fills in the Img; SaveInTx then validates and
 * writes it, optionally as the logo. Later fetches return the row without its bytes, and ImgData
 * loads them when asked.
 */
#include "stor/img/img.h"

#include <gtest/gtest.h>

#include "img/codec.h"
#include "stor/errors.h"
#include "testutil/db.h"
#include "testutil/images.h"

namespace stor::img {
namespace {

class ImgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testutil::LogCapture quiet;
    // db_ is declared after dir_ and so destroyed first, which closes the database before its
    // folder's object goes.
    db_ = testutil::MigratedDB(dir_);
  }

  util::Status Input(Img& im, const std::string& mime, std::string bytes) {
    util::MemReader r(std::move(bytes));
    util::Context ctx;
    return im.ImgInput(ctx, mime, r);
  }

  util::Status SaveInTx(Img& im, AsLogo logo = AsLogo::No) {
    auto tx = db_->Begin();
    if (!tx) return util::Fail(tx.error());
    // Validation errors from Save pass through unchanged, so a test can still take them apart with
    // AsFieldVal.
    TRY(im.Save(*tx, logo));
    return tx->Commit();
  }

  testutil::ScratchDir dir_;
  std::unique_ptr<DB> db_;
};

TEST_F(ImgTest, SidewaysJPEGBecomesAnUprightWebPMaster) {
  // The last argument is the orientation tag: 6 means the picture must be turned a quarter to
  // stand upright. The stored 4000x3000 thus becomes 3000x4000 before any resizing, and bringing
  // the long side to 1280 gives 3000 * 1280 / 4000 = 960 for the width.
  std::string jpeg = testutil::SaveAs(testutil::Corners(4000, 3000), ".jpg", 6);
  Img im;
  testutil::LogCapture cap;
  ASSERT_TRUE(Input(im, "image/jpeg", jpeg));
  EXPECT_EQ(im.X, 960);
  EXPECT_EQ(im.Y, 1280);
  EXPECT_EQ(im.Mime, "image/webp");
  EXPECT_TRUE(im.ID.IsSet());
  EXPECT_EQ(im.ThumbVar, opt::imgvar::ImgVar::Normal);
  EXPECT_TRUE(cap.Contains("msg=\"resizing image if dimensions exceed\" size=Large(1280) res=3000x4000"));
  EXPECT_TRUE(cap.Contains("msg=\"resized image\" res=960x1280"));
  EXPECT_TRUE(cap.Contains("msg=\"total image processing time\" dur="));

  ASSERT_TRUE(SaveInTx(im));
  Img back = FetchByID(*db_, im.ID).value();
  EXPECT_EQ(back.Size, im.Size);
  auto bytes = back.ImgData(*db_);
  ASSERT_TRUE(bytes);
  // Decoding the stored bytes proves that the turn was made in the pixels, and that X and Y don't
  // merely claim it.
  auto master = ::img::Decode("image/webp", *bytes);
  ASSERT_TRUE(master);
  EXPECT_EQ(master->Width(), 960);
  EXPECT_EQ(master->Height(), 1280);
  // Stored top-left (red) is now top-right.
  EXPECT_GT(testutil::Pixel(*master, 940, 20)[0], 200);
}

TEST_F(ImgTest, SmallPictureIsNotEnlarged) {
  Img im;
  testutil::LogCapture cap;
  ASSERT_TRUE(Input(im, "image/png", testutil::SaveAs(testutil::Photo(800, 600), ".png")));
  EXPECT_EQ(im.X, 800);
  EXPECT_EQ(im.Y, 600);
  EXPECT_TRUE(cap.Contains("msg=\"not resized\" res=800x600"));
  EXPECT_EQ(im.Large()->Meta().X, 800);
  // The small variant does shrink: 800 to 320 is a factor of 0.4, and 600 * 0.4 = 240. The large
  // one stays at 800, since the picture is already below that size.
  EXPECT_EQ(im.Small()->Meta().X, 320);
  EXPECT_EQ(im.Small()->Meta().Y, 240);
}

TEST_F(ImgTest, EveryAcceptedUploadFormatBecomesAWebPMaster) {
  for (const auto& [mime, suffix] : std::vector<std::pair<std::string, std::string>>{
           {"image/heic", ".heic"}, {"image/avif", ".avif"}, {"image/jxl", ".jxl"}, {"image/gif", ".gif"},
           {"image/webp", ".webp"}, {"image/png", ".png"}, {"image/jpeg", ".jpg"}}) {
    Img im;
    auto st = Input(im, mime, testutil::SaveAs(testutil::Photo(1600, 900), suffix));
    ASSERT_TRUE(st) << mime << ": " << st.error().text();
    // 1600x900 is larger than the limit in each format, so the resize runs too: 1280 / 1600 = 0.8,
    // and 900 * 0.8 = 720.
    EXPECT_EQ(im.X, 1280) << mime;
    EXPECT_EQ(im.Y, 720) << mime;
    EXPECT_EQ(im.Mime, "image/webp");
  }
}

TEST_F(ImgTest, BadUploadsFailClearly) {
  Img im;
  auto st = Input(im, "image/png", "");
  ASSERT_FALSE(st);
  EXPECT_TRUE(util::Is(st.error(), ErrMissingInput));
  EXPECT_EQ(st.error().text(), "img: missing input data");

  // Bytes are present this time, so the failure comes from the decoder, and the message carries
  // the claimed mime type.
  st = Input(im, "image/png", "not a picture at all");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "could not load original image data: decoding image type image/png: image: unknown format");
  EXPECT_FALSE(im.ID.IsSet());  // nothing was taken over
}

TEST_F(ImgTest, ValidationMessages) {
  Img empty;
  // An Img with nothing in it is valid, and saving it succeeds without leaving a row.
  EXPECT_TRUE(empty.Valid().Pass());
  ASSERT_TRUE(SaveInTx(empty));  // nothing to write
  // Starts at -1 so that the expected 0 can come only from the query.
  int64_t rows = -1;
  ASSERT_TRUE(db_->QueryRow("SELECT count(*) FROM img").Scan(rows));
  EXPECT_EQ(rows, 0);

  Img im;
  im.ID = NewID();
  im.Mime = "text/plain";
  im.Size = 10;
  im.ThumbVar = opt::imgvar::ImgVar(4);
  // All five values are zero, yet just the scale is reported: zero is acceptable for the others.
  im.WaterConf = ::img::WtrConf{0, 0, 0, 0, 0};
  FieldVal fv = im.Valid();
  // The whole text is compared, so the order counts as well; the fields appear sorted by name,
  // whatever order they were set in.
  EXPECT_EQ(fv.Error(),
            "img validation errors:\n"
            "\t[img.mime]: `text/plain` mimetype does not start with `image/`\n"
            "\t[img.thumb_var]: thumbnail variant unknown: 4\n"
            "\t[img.x]: resolution cannot be 0 when image is set\n"
            "\t[img.y]: resolution cannot be 0 when image is set\n"
            "\t[water.scale]: watermark scale must be > 0 and <= 300; got 0.000000\n");
  // None is a known value and gets its own message, unlike 4 above, which is no variant at all.
  im.ThumbVar = opt::imgvar::ImgVar::None;
  EXPECT_EQ(im.Valid().Get("img.thumb_var")[0].Err.text(), "thumbnail variant cannot be unset");
  auto st = SaveInTx(im);
  ASSERT_FALSE(st);
  EXPECT_NE(AsFieldVal(st.error()), nullptr);
}

TEST_F(ImgTest, SaveKeepsBytesItNeverLoadedAndMarksTheLogo) {
  Img a, b;
  ASSERT_TRUE(Input(a, "image/png", testutil::SaveAs(testutil::Photo(64, 48), ".png")));
  ASSERT_TRUE(Input(b, "image/png", testutil::SaveAs(testutil::Photo(32, 32), ".png")));
  a.WaterConf = ::img::WtrConf{10, -20, 50, 12.5, 30};
  ASSERT_TRUE(SaveInTx(a, AsLogo::Yes));
  ASSERT_TRUE(SaveInTx(b));

  // This copy has no bytes in memory. Saving it with a new Alt must leave the stored picture and
  // its size alone; writing the empty buffer back would wipe the image.
  Img fetched = FetchByID(*db_, a.ID).value();
  EXPECT_FALSE(fetched.Loaded());
  EXPECT_TRUE(fetched.Logo);
  ASSERT_TRUE(fetched.WaterConf.has_value());
  EXPECT_EQ(*fetched.WaterConf, *a.WaterConf);
  fetched.Alt = "a sketch";
  ASSERT_TRUE(SaveInTx(fetched));
  Img again = FetchByID(*db_, a.ID).value();
  EXPECT_EQ(again.Alt, "a sketch");
  EXPECT_EQ(again.Size, a.Size);
  EXPECT_EQ(again.ImgData(*db_).value().size(), static_cast<size_t>(a.Size));

  // The logo moves to b; a is no longer one.
  ASSERT_TRUE(SaveInTx(b, AsLogo::Yes));
  EXPECT_EQ(FetchLogo(*db_).value().ID, b.ID);
  // Read afresh from the database, because the a in memory was not part of the save that moved the
  // logo.
  EXPECT_FALSE(FetchByID(*db_, a.ID).value().Logo);

  auto missing = FetchByID(*db_, NewID());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(util::Is(missing.error(), ErrNotFound));
  EXPECT_EQ(missing.error().text(), "img: not found");

  // The ID has no row behind it, so the error appears when the bytes are requested.
  Img gone;
  gone.ID = NewID();
  auto data = gone.ImgData(*db_);
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error().text(), "img img " + gone.ID.String() + ": not found");
}

}  // namespace
}  // namespace stor::img
