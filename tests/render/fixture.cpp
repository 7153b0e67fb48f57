/*
 * Gives each test a migrated database and a stored site that publishes into a www folder of the
 * scratch directory. The Save helpers give a record a new ID and commit it through InTx, one
 * transaction per call. The Add helpers change a post in memory only, so they belong in the
 * callback passed to SavePost, which runs before the save.
 */
#include "render/fixture.h"

#include <vips/vips8>

#include "stor/track/track.h"
#include "testutil/db.h"
#include "testutil/images.h"
#include "util/context.h"
#include "util/reader.h"

namespace render {

void RenderTest::SetUp() {
  testutil::LogCapture quiet;
  db_ = testutil::MigratedDB(dir_);
  dest_ = dir_ / "www";
  site_ = stor::site::New();
  site_.URL = "https://art.example";
  site_.DestPath = dest_;
  // Stored as well as kept in site_, because code that is handed just the database cannot see the
  // member. A test that changes site_ later has to update it again.
  InTx([&](stor::Tx& tx) { return site_.Update(tx); });
  theme_.Name = "plain";
  theme_.CSS = "body{}";
  theme_.JS = "//js";
}

void RenderTest::LoadZebra() {
  auto t = theme::Load(*db_, "zebra");
  ASSERT_TRUE(t) << t.error().text();
  theme_ = *t;
}

// A failed assertion leaves this function before Commit, but returns only from here: the calling
// helper carries on, so callers can't take the save for granted.
void RenderTest::InTx(const std::function<util::Status(stor::Tx&)>& fn) {
  auto tx = db_->Begin();
  ASSERT_TRUE(tx) << tx.error().text();
  auto st = fn(*tx);
  ASSERT_TRUE(st) << st.error().text();
  ASSERT_TRUE(tx->Commit());
}

// The callback runs after the ID and name are set, so it can override both.
stor::post::Post RenderTest::SavePost(const std::string& name, const std::function<void(stor::post::Post&)>& change) {
  stor::post::Post p;
  p.ID = stor::NewID();
  p.Name = name;
  if (change) change(p);
  InTx([&](stor::Tx& tx) { return p.Save(tx); });
  // The media tool cleans audio in the program; its bytes do not matter here.
  if (p.AV.ID.IsSet()) {
    // An UPDATE touches only rows that already exist, so this has to follow the save and come
    // before the read back.
    EXPECT_TRUE(db_->Exec("UPDATE av SET data = randomblob(3000) WHERE id = ?", {p.AV.ID}));
  }
  auto got = stor::post::FetchByID(*db_, p.ID);
  // ASSERT_TRUE needs a void function, so a failed fetch is recorded here and an empty post
  // returned.
  EXPECT_TRUE(got) << got.error().text();
  return got ? std::move(*got) : stor::post::Post();
}

void RenderTest::AddPicture(stor::post::Post& p, int w, int h) {
  util::Context ctx;
  util::MemReader r(testutil::SaveAs(testutil::Photo(w, h), ".jpg"));
  auto st = p.Img.ImgInput(ctx, "image/jpeg", r);
  ASSERT_TRUE(st) << st.error().text();
}

void RenderTest::AddAudioWithTrack(stor::post::Post& p) {
  // Set before the track is built, which copies it into AVID; SavePost also tests it to decide
  // whether to fill in the audio bytes.
  p.AV.ID = stor::NewID();
  p.AV.Mime = "audio/mpeg";
  stor::track::Track t;
  t.ID = stor::NewID();
  t.AVID = p.AV.ID;
  t.Lang = "en";
  t.Kind = "captions";
  t.Label = "English";
  util::Context ctx;
  util::MemReader vtt(std::string("WEBVTT\n\n00:00.000 --> 00:01.000\nHello\n"));
  ASSERT_TRUE(t.Input(ctx, "text/vtt", vtt));
  p.AV.Tracks.push_back(std::move(t));
}

stor::file::File RenderTest::SaveFile(const std::string& link, const std::string& bytes) {
  stor::file::File f;
  f.ID = stor::NewID();
  f.Link = link;
  util::Context ctx;
  util::MemReader r(bytes);
  // The type is text/plain whatever the link ends in, "/about.html" included.
  EXPECT_TRUE(f.Input(ctx, "text/plain", r));
  InTx([&](stor::Tx& tx) { return f.Save(tx); });
  return f;
}

stor::feed::Feed RenderTest::SaveFeed(const std::string& name, const std::string& link, std::int64_t rss_lim) {
  stor::feed::Feed f;
  f.ID = stor::NewID();
  f.Name = name;
  f.Link = link;
  f.RSSLim = rss_lim;
  f.Desc = "Works of " + name;
  InTx([&](stor::Tx& tx) { return f.Save(tx); });
  return f;
}

stor::tag::Tag RenderTest::SaveTag(const std::string& name) {
  stor::tag::Tag t;
  t.ID = stor::NewID();
  t.Name = name;
  InTx([&](stor::Tx& tx) { return t.Save(tx); });
  return t;
}

stor::water::Water RenderTest::SaveWater() {
  stor::water::Water w;
  w.ID = stor::NewID();
  w.Name = "signature";
  // PNG is lossless and keeps the fourth band, so the red and its full alpha of 255 survive
  // encoding.
  util::MemReader r(testutil::SaveAs(Solid(400, 400, {255, 0, 0, 255}), ".png"));
  util::Context ctx;
  EXPECT_TRUE(w.Img.ImgInput(ctx, "image/png", r));
  InTx([&](stor::Tx& tx) { return w.Save(tx); });
  return w;
}

stor::NullTime HoursAgo(int h) {
  // Counts in whole seconds: 5 hours is 18000 seconds back. The true marks the time as set.
  return stor::NullTime{stor::Time::FromUnix(stor::Time::Now().Unix() - 3600 * h), true};
}

img::Image Solid(int w, int h, std::vector<double> px) {
  img::Init();
  using vips::VImage;
  // One band per value, so {255, 0, 0, 255} makes four; new_from_image then fills a picture of the
  // same size with those constants.
  VImage v = VImage::black(w, h, VImage::option()->set("bands", static_cast<int>(px.size()))).new_from_image(px);
  // The cast gives 8-bit samples, so values belong in 0 to 255; the copy marks the bands as sRGB
  // colour without changing them.
  return img::Image(v.cast(VIPS_FORMAT_UCHAR).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)));
}

}  // namespace render
