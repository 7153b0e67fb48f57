/*
 * Covers feeds and their display type against a migrated database. Feeds are saved in a
 * transaction and fetched back to check defaults, order and validation. The last test adds
 * pictures and posts to see which picture a fetched feed offers in Show, a value worked out from
 * its posts at fetch time and left empty when the feed has a picture of its own.
 */
#include "stor/feed/feed.h"

#include <gtest/gtest.h>

#include "stor/errors.h"
#include "testutil/db.h"
#include "testutil/images.h"

namespace stor::feed {
namespace {

class FeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testutil::LogCapture quiet;
    db_ = testutil::MigratedDB(dir_);
  }
  util::Status SaveInTx(Feed& f) {
    auto tx = db_->Begin();
    if (!tx) return util::Fail(tx.error());
    TRY(f.Save(*tx));
    return tx->Commit();
  }
  // Sets just what validation asks for beyond the defaults, so a test changes only the fields it
  // is about.
  static Feed Named(const std::string& name) {
    Feed f;
    f.ID = NewID();
    f.Name = name;
    f.Desc = "Drawings in ink";
    return f;
  }
  // A stored picture with the given ID.
  void Picture(const stor::ID& id) {
    stor::img::Img im;
    // Set before the input so that the row is stored under the ID that posts will refer to.
    im.ID = id;
    util::MemReader r(testutil::SaveAs(testutil::Photo(32, 24), ".png"));
    util::Context ctx;
    ASSERT_TRUE(im.ImgInput(ctx, "image/png", r));
    auto tx = db_->Begin().value();
    ASSERT_TRUE(im.Save(tx));
    ASSERT_TRUE(tx.Commit());
  }
  testutil::ScratchDir dir_;
  std::unique_ptr<DB> db_;
};

TEST(Display, FromStrAndColumns) {
  EXPECT_EQ(DispFromStr("grid").value(), Display::Grid);
  EXPECT_EQ(DispFromStr("list").value(), Display::List);
  // Names are matched by exact case.
  auto bad = DispFromStr("Grid");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "scan: invalid feed display type: Grid");

  Display d = Display::List;
  // NULL leaves the display as it was, which is why d starts as List.
  ASSERT_TRUE(d.Scan(Value(nullptr)));
  EXPECT_EQ(d, Display::List);
  EXPECT_EQ(d.Scan(Value(std::int64_t{1})).error().text(), "scan: unable to scan type integer into feed display");
  // A number outside the known displays is written as NULL and has no text.
  EXPECT_EQ(Display(3).Value(), Value(nullptr));
  EXPECT_EQ(Display(3).String(), "");
}

TEST_F(FeedTest, SaveAndFetchWithDefaults) {
  EXPECT_TRUE(FetchList(*db_).value().empty());
  Feed f = Named("Ink");
  f.Link = "/ink";
  f.Disp = Display::List;
  f.RSSLim = 10;
  f.Tease = false;
  ASSERT_TRUE(SaveInTx(f));
  Feed got = FetchByID(*db_, f.ID).value();
  EXPECT_EQ(got.Name, "Ink");
  EXPECT_EQ(got.Link, "/ink");
  EXPECT_EQ(got.Disp, Display::List);
  EXPECT_EQ(got.RSSLim, 10);
  // Never set above, so this is the default; Tease was switched off and has to come back false.
  EXPECT_TRUE(got.Ctrls);
  EXPECT_FALSE(got.Tease);
  EXPECT_FALSE(got.Img.ID.IsSet());
  EXPECT_FALSE(got.Show.has_value());

  Feed b = Named("Ash");
  ASSERT_TRUE(SaveInTx(b));
  auto list = FetchList(*db_).value();
  ASSERT_EQ(list.size(), 2u);
  // Ash was saved after Ink but comes first, so the list is not in order of saving.
  EXPECT_EQ(list[0].Name, "Ash");

  auto missing = FetchByID(*db_, NewID());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(util::Is(missing.error(), ErrNotFound));
}

TEST_F(FeedTest, Validation) {
  Feed f;
  f.ID = NewID();
  // A name of spaces alone counts as missing.
  f.Name = "  ";
  f.Desc = "";
  f.Disp = Display(3);
  f.RSSLim = 0;
  // Every bad field is reported at once, sorted by field key, not just the first one found.
  EXPECT_EQ(f.Valid().Error(),
            "feed validation errors:\n"
            "\t[feed.desc]: missing feed description\n"
            "\t[feed.disp]: feed display invalid: (3)\n"
            "\t[feed.name]: missing feed name\n"
            "\t[feed.rsslim]: RSS limit must be 1 or greater, have: 0\n");
  // Save runs the validation itself, and AsFieldVal can still find the single field errors in what
  // it returns.
  auto st = SaveInTx(f);
  ASSERT_FALSE(st);
  EXPECT_NE(AsFieldVal(st.error()), nullptr);
}

TEST_F(FeedTest, ShowPicksThePictureOfTheNewestUncensoredPost) {
  Feed f = Named("Ink");
  ASSERT_TRUE(SaveInTx(f));
  const stor::ID warned = NewID(), plain = NewID(), future = NewID();
  for (const auto& id : {warned, plain, future}) Picture(id);
  // The newest post at 300, but its content warning rules it out, so the plain post at 200
  // supplies the picture.
  ASSERT_TRUE(db_->Exec("INSERT INTO post (id, name, pub, feed_id, img_id, cw) VALUES (?, 'a', 300, ?, ?, 'spiders')",
                        {NewID(), f.ID, warned}));
  ASSERT_TRUE(db_->Exec("INSERT INTO post (id, name, pub, feed_id, img_id) VALUES (?, 'b', 200, ?, ?)",
                        {NewID(), f.ID, plain}));
  Feed got = FetchByID(*db_, f.ID).value();
  ASSERT_TRUE(got.Show.has_value());
  EXPECT_EQ(got.Show->ID, plain);
  EXPECT_EQ(got.Show->X, 32);

  // A post scheduled in the future counts as published.
  ASSERT_TRUE(db_->Exec("INSERT INTO post (id, name, pub, feed_id, img_id) VALUES (?, 'c', 4102444800, ?, ?)",
                        {NewID(), f.ID, future}));
  EXPECT_EQ(FetchByID(*db_, f.ID).value().Show->ID, future);

  // A feed with its own picture shows that one.
  Feed own = FetchByID(*db_, f.ID).value();
  // The assignment sets the feed's picture ID and passes the same ID on, so the stored picture and
  // the feed agree.
  Picture(own.Img.ID = NewID());
  // Replaces the bare ID with the full stored record before the feed is saved.
  own.Img = stor::img::FetchByID(*db_, own.Img.ID).value();
  ASSERT_TRUE(SaveInTx(own));
  EXPECT_FALSE(FetchByID(*db_, f.ID).value().Show.has_value());
}

}  // namespace
}  // namespace stor::feed
