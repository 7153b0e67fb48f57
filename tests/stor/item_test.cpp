/*
 * Covers the light items that describe what the site publishes and the addresses they answer to.
 * The first tests build posts, feeds, tags, images, files, media and tracks by hand and compare
 * the links each one derives from its ID, owner link, mime type and size. The database tests then
 * insert rows directly and read them back as the matching concrete types.
 */
#include "stor/item/item.h"

#include <gtest/gtest.h>

#include "stor/errors.h"
#include "testutil/db.h"

namespace stor::item {
namespace {

// A fixed ID and time let the expected paths be written out in full.
const stor::ID kID("ABCDEFGHJKMNPQR");
const stor::Time kMod = stor::Time::FromUnix(1700000000);

// Keeps the order of Slice, so the comparisons below check the sorting by path as well as the
// contents.
std::vector<std::string> Paths(const lnk::Links& links) {
  std::vector<std::string> out;
  for (const auto& l : links.Slice()) out.push_back(l->Path());
  return out;
}

TEST(Item, PagesOfPostsFeedsAndTags) {
  Post bare(kID, kMod, "", "Hello");
  EXPECT_EQ(Paths(bare.Links()), (std::vector<std::string>{"/-/ABCDEFGHJKMNPQR"}));
  // Without an owner link the canonical page falls back to the ID address.
  EXPECT_EQ(bare.Canonical()->Path(), "/-/ABCDEFGHJKMNPQR");

  Post about(kID, kMod, "/about", "About");
  EXPECT_EQ(Paths(about.Links()), (std::vector<std::string>{"/-/ABCDEFGHJKMNPQR", "/about"}));
  // An owner link takes over as the canonical address, while the ID address stays available as the
  // permalink.
  EXPECT_EQ(about.Canonical()->Path(), "/about");
  EXPECT_EQ(about.PermaLink()->Path(), "/-/ABCDEFGHJKMNPQR");
  EXPECT_EQ(about.Canonical()->kind(), lnk::Kind::Page);
  EXPECT_EQ(about.Canonical()->Table(), "post");

  Feed feed(kID, kMod, "/art", "Art");
  EXPECT_EQ(Paths(feed.Links()), (std::vector<std::string>{"/-/ABCDEFGHJKMNPQR", "/-/ABCDEFGHJKMNPQR.rss", "/art"}));
  EXPECT_EQ(feed.RSS()->kind(), lnk::Kind::RSS);

  Tag tag(kID, kMod, "ink");
  EXPECT_EQ(Paths(tag.Links()), (std::vector<std::string>{"/-/ABCDEFGHJKMNPQR"}));
  EXPECT_EQ(tag.MimeType(), "text/html; charset=utf-8");
}

TEST(Item, UnsoundOwnerLinksAreNeitherPublishedNorPrinted) {
  // Links stored before the rules: a script, and the theme's own file.
  Post script(kID, kMod, "javascript:alert(1)//", "Hi");
  // The link is refused but not erased: it drops out of Links and Canonical, while OwnerLink still
  // returns it as stored.
  EXPECT_EQ(script.CheckLink().error().code(), util::Code::InvalidLink);
  EXPECT_EQ(Paths(script.Links()), (std::vector<std::string>{"/-/ABCDEFGHJKMNPQR"}));
  EXPECT_EQ(script.Canonical()->Path(), "/-/ABCDEFGHJKMNPQR");
  EXPECT_EQ(script.OwnerLink()->Path(), "javascript:alert(1)//");  // kept for the console to show

  Feed theme(kID, kMod, "/theme.css", "Art");
  EXPECT_EQ(Paths(theme.Links()), (std::vector<std::string>{"/-/ABCDEFGHJKMNPQR", "/-/ABCDEFGHJKMNPQR.rss"}));

  File file(kID, kMod, "/theme.css/x");
  // A path below the theme's file is refused like the file itself. A File has no ID address to
  // fall back on, so its link list ends up empty.
  EXPECT_FALSE(file.CheckLink());
  EXPECT_EQ(file.Links().Len(), 0u);

  // An empty link is fine for a post, which has its ID address, but an error for a file, which
  // would have no address at all.
  EXPECT_TRUE(Post(kID, kMod, "", "No link").CheckLink());
  EXPECT_EQ(File(kID, kMod, "").CheckLink().error().code(), util::Code::InvalidLink);
}

TEST(Item, ImageVariantsFollowTheStoredSize) {
  struct Case {
    int x, y;
    bool logo;
    std::vector<std::string> suffixes;  // of the links, in path order
    std::string top;                    // what Top resolves to
  } cases[] = {
      {300, 300, false, {"-censor.webp", "-sml.webp", "-teaser.webp"}, "-sml.webp"},
      {1000, 600, false, {"-censor.webp", "-lrg.webp", "-med.webp", "-sml.webp", "-teaser.webp"}, "-lrg.webp"},
      {3000, 3000, false, {"-censor.webp", "-lrg.webp", "-med.webp", "-sml.webp", "-teaser.webp", "-top.jpg"}, "-top.jpg"},
      {3000, 2000, false, {"-censor.webp", "-lrg.webp", "-med.webp", "-sml.webp", "-teaser.webp"}, "-lrg.webp"},
      {600, 400, false, {"-censor.webp", "-med.webp", "-sml.webp", "-teaser.webp"}, "-med.webp"},
  };
  // The rows show which variants a size earns. 300x300 has neither medium nor large, 600x400 adds
  // the medium one, 1000x600 the large one. 3000x3000 gets a top variant but 3000x2000 doesn't, so
  // the longer side alone doesn't decide. Top resolves to the best variant that exists.
  for (const auto& c : cases) {
    Img im(kID, kMod, "image/webp", c.logo, c.x, c.y);
    std::vector<std::string> want;
    for (const auto& s : c.suffixes) want.push_back("/-/ABCDEFGHJKMNPQR" + s);
    EXPECT_EQ(Paths(im.Links()), want) << c.x << "x" << c.y;
    EXPECT_EQ(im.Top()->Path(), "/-/ABCDEFGHJKMNPQR" + c.top) << c.x << "x" << c.y;
    // None of these rows is a logo, and icons belong to the logo.
    EXPECT_EQ(im.Favicon(), nullptr);
  }
  Img small(kID, kMod, "image/webp", false, 300, 300);
  EXPECT_EQ(small.PermaLink()->Path(), "/-/ABCDEFGHJKMNPQR-sml.webp");
  // Asking for a variant the picture is too small for gives the next one that exists, here the
  // small one, and not null.
  EXPECT_EQ(small.Large()->Path(), "/-/ABCDEFGHJKMNPQR-sml.webp");

  // Variant sizes come from the stored size.
  Img photo(kID, kMod, "image/webp", false, 1280, 960);
  // 1280 to 320 is a quarter, so 960 becomes 240.
  EXPECT_EQ(photo.Small()->Meta().X, 320);
  EXPECT_EQ(photo.Small()->Meta().Y, 240);
  EXPECT_EQ(photo.Censor()->Meta().Variant, opt::imgvar::ImgVar::Censor);
  EXPECT_EQ(photo.Large()->Meta().Qual, img::Quality::High);
  // The title is the ID plus the suffix that goes with the mime type.
  EXPECT_EQ(photo.Title(), "ABCDEFGHJKMNPQR.webp");

  Img logo(kID, kMod, "image/webp", true, 800, 600);
  auto paths = Paths(logo.Links());
  // The icons are looked up one by one, since the list also holds the ordinary image variants.
  for (const char* icon : {"/favicon.ico", "/apple-touch-icon.png", "/icon-192.png"}) {
    EXPECT_NE(std::find(paths.begin(), paths.end(), icon), paths.end()) << icon;
  }
  EXPECT_EQ(logo.AppleTouchIcon()->Meta().X, 180);
  EXPECT_EQ(logo.Favicon()->Meta().Fmt, "ico");
}

TEST(Item, FilesAVsAndTracks) {
  File css(kID, kMod, "/css/site.css");
  EXPECT_EQ(css.Title(), "site.css");
  EXPECT_EQ(css.MimeType(), "text/css; charset=utf-8");
  EXPECT_EQ(css.FileLink()->kind(), lnk::Kind::File);
  // The title is the last path element, with trailing slashes ignored. The edge cases are an empty
  // link, which gives a dot, and a link of slashes only, which gives one slash.
  for (const auto& [link, title] : std::vector<std::pair<std::string, std::string>>{
           {"", "."}, {"///", "/"}, {"/dir/", "dir"}, {"/robots.txt", "robots.txt"}}) {
    EXPECT_EQ(File(kID, kMod, link).Title(), title) << link;
  }
  // Without a suffix there is nothing to derive a type from, and the result is empty rather than a
  // default.
  EXPECT_EQ(File(kID, kMod, "/LICENSE").MimeType(), "");

  AV song(kID, kMod, "audio/mpeg", 0, 0);
  EXPECT_EQ(song.FileLink()->Path(), "/-/ABCDEFGHJKMNPQR.mp3");
  // Audio has no picture size, so the 0x0 must be left out of the log attributes instead of being
  // printed.
  bool has_x = false;
  for (const auto& a : song.LogAttrs()) has_x = has_x || a.key == "x";
  EXPECT_FALSE(has_x);
  AV film(kID, kMod, "video/mp4", 640, 360);
  EXPECT_EQ(film.FileLink()->Path(), "/-/ABCDEFGHJKMNPQR.mp4");
  EXPECT_EQ(film.LogAttrs().size(), 7u);

  Track danish(stor::ID("TRACKAAAAAAAAAA"), kMod, kID, "da", "subtitles");
  // The path is built from the ID of the media it belongs to, plus language and kind, while the
  // link's own ID is that of the track.
  EXPECT_EQ(danish.FileLink()->Path(), "/-/ABCDEFGHJKMNPQR-da-subtitles.vtt");
  EXPECT_EQ(danish.FileLink()->ID(), stor::ID("TRACKAAAAAAAAAA"));
  EXPECT_EQ(danish.MimeType(), "text/vtt; charset=utf-8");
}

class ItemDBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testutil::LogCapture quiet;
    db_ = testutil::MigratedDB(dir_);
  }
  testutil::ScratchDir dir_;
  std::unique_ptr<DB> db_;
};

TEST_F(ItemDBTest, QueriesReadEveryKindFromTheView) {
  // One row of each of five kinds, with mod times from 50 to 300 chosen for the FetchSince check
  // below. The track names the av row, which is therefore inserted first.
  ASSERT_TRUE(db_->Exec(
      "INSERT INTO av (id, mod, mime, x, y) VALUES ('AVAVAVAVAVAVAV2', 100, 'video/mp4', 640, 360);"
      "INSERT INTO track (id, mod, av_id, kind, lang, data) VALUES ('TRTRTRTRTRTRTR2', 200, 'AVAVAVAVAVAVAV2', 'captions', 'pt-BR', 'W');"
      "INSERT INTO post (id, mod, name, link) VALUES ('POPOPOPOPOPOPO2', 300, 'Hi', '/hi');"
      "INSERT INTO img (id, mod, mime, x, y, logo) VALUES ('IMIMIMIMIMIMIM2', 300, 'image/webp', 10, 20, 1);"
      "INSERT INTO feed (id, mod, name, \"desc\") VALUES ('FEFEFEFEFEFEFE2', 50, 'Art', 'd');"));

  auto track = FetchByID(*db_, stor::ID("TRTRTRTRTRTRTR2"));
  ASSERT_TRUE(track) << track.error().text();
  // The fetch returns a base pointer; the cast proves that the concrete type was chosen by the
  // row's kind, and not just that the shared fields were filled in.
  auto* t = dynamic_cast<Track*>(track->get());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Lang, "pt-BR");
  EXPECT_EQ(t->Kind, "captions");
  EXPECT_EQ(t->AVID, stor::ID("AVAVAVAVAVAVAV2"));

  auto im = FetchByID(*db_, stor::ID("IMIMIMIMIMIMIM2"));
  ASSERT_TRUE(im);
  auto* i = dynamic_cast<Img*>(im->get());
  ASSERT_NE(i, nullptr);
  EXPECT_TRUE(i->Logo);
  EXPECT_EQ(i->Y, 20);

  auto missing = FetchByID(*db_, stor::ID("NONENONENONENO2"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(util::Is(missing.error(), ErrNotFound));
  EXPECT_EQ(missing.error().text(), "item id NONENONENONENO2: item: not found");

  auto all = FetchAll(*db_);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 5u);

  auto since = FetchSince(*db_, stor::Time::FromUnix(200));
  ASSERT_TRUE(since);
  std::vector<std::string> tables;
  for (const auto& it : *since) tables.push_back(it->Table());
  // Sorted here because the post and the image share mod 300, and the check is about which rows
  // come back, not their order.
  std::sort(tables.begin(), tables.end());
  EXPECT_EQ(tables, (std::vector<std::string>{"img", "post", "track"}));  // 200 itself included

  auto feeds = FetchFeeds(*db_);
  ASSERT_TRUE(feeds);
  ASSERT_EQ(feeds->size(), 1u);
  EXPECT_EQ((*feeds)[0].Name, "Art");
  // The insert leaves the link out, and it must read back as an empty string.
  EXPECT_EQ((*feeds)[0].Link, "");
}

TEST_F(ItemDBTest, IsNewAndDelete) {
  Tag tag(stor::NewID(), stor::Time::Now(), "ink");
  EXPECT_TRUE(tag.IsNew(*db_).value());
  // Inserted by plain SQL, so IsNew has to look in the database and can't rely on a flag in the
  // object.
  ASSERT_TRUE(db_->Exec("INSERT INTO tag (id, name) VALUES (?, ?)", {tag.ID, tag.Name}));
  EXPECT_FALSE(tag.IsNew(*db_).value());
  ASSERT_TRUE(tag.Delete(*db_));
  EXPECT_TRUE(tag.IsNew(*db_).value());
  EXPECT_TRUE(tag.Delete(*db_));  // no row is no error
}

}  // namespace
}  // namespace stor::item
