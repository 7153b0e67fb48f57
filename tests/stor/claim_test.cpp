// IDs and published paths that two items would share, refused where the
// records are saved.
#include "stor/item/claim.h"

#include <gtest/gtest.h>

#include "stor/feed/feed.h"
#include "stor/file/file.h"
#include "stor/post/post.h"
#include "stor/tag/tag.h"
#include "testutil/db.h"

namespace stor::item {
namespace {

// Saves posts, feeds, files and tags into one migrated database, because a claim has to be checked
// across kinds. The New helpers build records that pass validation, so that a refusal comes from a
// clash and not from a missing field.
class ClaimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testutil::LogCapture quiet;
    db_ = testutil::MigratedDB(dir_);
  }

  // Works for any record whose Save takes a transaction. When Save refuses, the transaction is
  // dropped without a commit, so the database stays as it was.
  template <class R>
  util::Status SaveInTx(R& r) {
    testutil::LogCapture quiet;
    auto tx = db_->Begin();
    if (!tx) return util::Fail(tx.error());
    TRY(r.Save(*tx));
    return tx->Commit();
  }

  // The default argument is evaluated at each call, so every post gets a fresh ID unless the test
  // passes one to provoke a clash.
  stor::post::Post NewPost(const std::string& name, const std::string& link, stor::ID id = NewID()) {
    stor::post::Post p;
    p.ID = std::move(id);
    p.Name = name;
    p.Link = link;
    return p;
  }
  stor::feed::Feed NewFeed(const std::string& name, const std::string& link, stor::ID id = NewID()) {
    stor::feed::Feed f;
    f.ID = std::move(id);
    f.Name = name;
    // A feed without a description fails validation.
    f.Desc = "Works.";
    f.Disp = stor::feed::Display::Grid;
    f.Link = link;
    return f;
  }
  stor::file::File NewFile(const std::string& link) {
    stor::file::File f;
    f.ID = NewID();
    f.Link = link;
    util::MemReader r(std::string("x"));
    util::Context ctx;
    // EXPECT, because ASSERT returns without a value and cannot be used in a function that returns
    // a File.
    EXPECT_TRUE(f.Input(ctx, "", r));
    return f;
  }

  testutil::ScratchDir dir_;
  std::unique_ptr<DB> db_;
};

// A failed ASSERT leaves only this helper; the calling test carries on.
void ExpectClash(const util::Status& st, const std::string& want) {
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().code(), util::Code::Clash);
  EXPECT_EQ(st.error().text(), want);
}

TEST_F(ClaimTest, AnIDBelongsToOneItemOfAnyKind) {
  auto post = NewPost("Cat on a mat", "");
  ASSERT_TRUE(SaveInTx(post));

  // A tag with the post's ID would replace the post's page at /-/ID/.
  stor::tag::Tag tag;
  tag.ID = post.ID;
  tag.Name = "cats";
  ExpectClash(SaveInTx(tag), "id: " + post.ID.String() + ": already the ID of post \"Cat on a mat\" (" +
                                 post.ID.String() + ")");
  // The refused tag must not have left a row behind.
  EXPECT_FALSE(stor::tag::FetchByID(*db_, post.ID));

  auto feed = NewFeed("Art", "", post.ID);
  EXPECT_EQ(SaveInTx(feed).error().code(), util::Code::Clash);

  // Kinds the owner never names by ID count too: here a post's picture.
  ASSERT_TRUE(db_->Exec("INSERT INTO img (id, data, mime, x, y) VALUES ('ABCDEFGHJKMNPQR', x'00', 'image/webp', 1, 1)"));
  // The image row was inserted with this same ID. Images have no name, so the message gives the
  // kind and the ID alone.
  auto on_img = NewPost("Dog", "", stor::ID("ABCDEFGHJKMNPQR"));
  ExpectClash(SaveInTx(on_img), "id: ABCDEFGHJKMNPQR: already the ID of image ABCDEFGHJKMNPQR");

  // Saving an item again under its own ID is no clash.
  post.Body = "Still the cat.";
  EXPECT_TRUE(SaveInTx(post));
}

// Four saved items hold /gallery/, /, /robots.txt and /about.html, and each case then tries to
// take one of those places. Links are compared by the file they publish, not by their text:
// /gallery and /gallery/ are the same page, and / is the same as /index.html. Cases 6 and 7 clash
// differently, since one path would have to be a file and a folder at once.
TEST_F(ClaimTest, TwoItemsNeverPublishTheSameFile) {
  auto gallery = NewFeed("Gallery", "/gallery/");
  ASSERT_TRUE(SaveInTx(gallery));
  auto home = NewPost("Welcome", "/");
  ASSERT_TRUE(SaveInTx(home));
  auto robots = NewFile("/robots.txt");
  ASSERT_TRUE(SaveInTx(robots));
  auto about = NewPost("About", "/about.html");
  ASSERT_TRUE(SaveInTx(about));
  const std::string g = gallery.ID.String(), h = home.ID.String(), r = robots.ID.String(), a = about.ID.String();

  struct Case {
    const char* name;
    // A function, so that the save runs inside the loop under its trace and not while the table is
    // being built.
    std::function<util::Status()> save;
    std::string want;
  } cases[] = {
      {"1 a draft post on a feed's page", [&] { auto p = NewPost("Draft", "/gallery/"); return SaveInTx(p); },
       "link /gallery/ is taken: feed \"Gallery\" (" + g + ") is published there"},
      {"2 the same page without its slash", [&] { auto p = NewPost("Draft", "/gallery"); return SaveInTx(p); },
       "link /gallery is taken: feed \"Gallery\" (" + g + ") is published there"},
      {"3 a feed moved to the home page", [&] { gallery.Link = std::string("/"); return SaveInTx(gallery); },
       "link / is taken: post \"Welcome\" (" + h + ") is published there"},
      {"4 a file where the home page is", [&] { auto f = NewFile("/index.html"); return SaveInTx(f); },
       "link /index.html is taken: post \"Welcome\" (" + h + ") is published there"},
      {"5 an html page written with a slash", [&] { auto p = NewPost("Also about", "/about.html/"); return SaveInTx(p); },
       "link /about.html/ is taken: post \"About\" (" + a + ") is published there"},
      {"6 a page that needs a file as its folder", [&] { auto p = NewPost("Bots", "/robots.txt/"); return SaveInTx(p); },
       "link /robots.txt/ conflicts with file " + r + " at /robots.txt: one would be written inside the other"},
      {"7 a file where a page needs a folder", [&] { auto f = NewFile("/gallery"); return SaveInTx(f); },
       "link /gallery conflicts with feed \"Gallery\" (" + g + ") at /gallery/: one would be written inside the other"},
  };
  for (auto& c : cases) {
    // ExpectClash reports failures at its own lines; the trace adds which case was running.
    SCOPED_TRACE(c.name);
    ExpectClash(c.save(), c.want);
  }
  // Case 3 changed the link in memory to / although its save was refused. Without this reset the
  // last save below would clash with the home page.
  gallery.Link = "/gallery/";

  // Neighbours and the item's own paths are no clash.
  auto sub = NewPost("Sketches", "/gallery/sketches/");
  EXPECT_TRUE(SaveInTx(sub));
  // Shares its first characters with /gallery/ but is a separate file beside that folder, so
  // comparing bare prefixes would wrongly refuse it.
  auto css = NewFile("/gallery.css");
  EXPECT_TRUE(SaveInTx(css));
  // The feed's own stored row holds /gallery/, and a save must not count that row against itself.
  gallery.Desc = "All works.";
  EXPECT_TRUE(SaveInTx(gallery));
}

TEST_F(ClaimTest, UnsoundStoredLinksHoldNothing) {
  // Stored before the rules: never published, so it takes no path.
  ASSERT_TRUE(db_->Exec("INSERT INTO post (id, name, link) VALUES ('ABCDEFGHJKMNPQR', 'Old', '/gallery//')"));
  auto feed = NewFeed("Gallery", "/gallery/");
  // The SQL insert went around Save and its checks. The double slash makes the stored link
  // unsound, so /gallery/ is still free.
  EXPECT_TRUE(SaveInTx(feed));
}

}  // namespace
}  // namespace stor::item
