/*
 * Checks that posts survive being saved and fetched again, along with what a fetch adds to them:
 * tags, the feed, shown media and the links to neighbouring posts. gtest builds a new fixture for
 * each test, so no rows carry over. SetUp has to save the feed before any post is made, because
 * Make copies the feed's ID and name into the post. Tests write through Save, or with raw SQL for
 * references and feed settings, then fetch from the same database and compare.
 */
#include "stor/post/post.h"

#include <gtest/gtest.h>

#include "stor/errors.h"
#include "stor/feed/feed.h"
#include "testutil/db.h"
#include "testutil/images.h"

namespace stor::post {
namespace {

class PostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testutil::LogCapture quiet;
    db_ = testutil::MigratedDB(dir_);
    feed_.ID = NewID();
    feed_.Name = "Ink";
    feed_.Desc = "Drawings";
    ASSERT_TRUE(Save(feed_));
  }

  // Each record gets a transaction of its own, committed before this returns, so the next fetch
  // sees it. A failure to begin, save or commit comes back as the Status, which lets a test read
  // the error text.
  template <class R>
  util::Status Save(R& r) {
    auto tx = db_->Begin();
    if (!tx) return util::Fail(tx.error());
    TRY(r.Save(*tx));
    return tx->Commit();
  }

  // With no pub the post is a draft; with in_feed false it belongs to no feed. The result is the
  // local copy and not a fetched one, so tests call FetchByID to see what the database works out,
  // such as Ctrls. Failures use EXPECT because gtest's ASSERT macros need a function that returns
  // void.
  Post Make(const std::string& name, std::optional<std::int64_t> pub, bool in_feed = true) {
    Post p;
    p.ID = NewID();
    p.Name = name;
    if (pub) p.Pub = NullTime{Time::FromUnix(*pub), true};
    if (in_feed) p.Feed = item::Feed(feed_.ID, feed_.Mod, feed_.Link, feed_.Name);
    EXPECT_TRUE(Save(p));
    return p;
  }

  std::int64_t Now() {
    std::int64_t now = 0;
    EXPECT_TRUE(db_->QueryRow("SELECT unixepoch()").Scan(now));
    return now;
  }

  // Members are destroyed in reverse order, so db_ goes before the directory it was created in.
  testutil::ScratchDir dir_;
  std::unique_ptr<DB> db_;
  feed::Feed feed_;
};

TEST_F(PostTest, NavigationWithinAFeed) {
  std::int64_t now = Now();
  Post oldest = Make("oldest", now - 300);
  Post middle = Make("middle", now - 200);
  Post newest = Make("newest", now - 100);
  // None of these three gets controls: one is an hour in the future, one has no date, and one is
  // published but outside the feed.
  Post later = Make("scheduled", now + 3600);
  Post draft = Make("draft", std::nullopt);
  Post loose = Make("loose", now - 50, /*in_feed=*/false);

  Post m = FetchByID(*db_, middle.ID).value();
  ASSERT_TRUE(m.Ctrls.has_value());
  EXPECT_EQ(m.Ctrls->First->ID, oldest.ID);
  EXPECT_EQ(m.Ctrls->Last->ID, newest.ID);
  EXPECT_EQ(m.Ctrls->Prev->ID, oldest.ID);
  EXPECT_EQ(m.Ctrls->Next->ID, newest.ID);
  EXPECT_EQ(m.Ctrls->Next->Name, "newest");

  Post o = FetchByID(*db_, oldest.ID).value();
  EXPECT_FALSE(o.Ctrls->Prev.has_value());
  Post n = FetchByID(*db_, newest.ID).value();
  EXPECT_FALSE(n.Ctrls->Next.has_value());

  for (const auto& id : {later.ID, draft.ID, loose.ID}) {
    EXPECT_FALSE(FetchByID(*db_, id).value().Ctrls.has_value());
  }
  auto published = FetchByPubFeed(*db_, feed_.ID).value();
  ASSERT_EQ(published.size(), 3u);
  EXPECT_EQ(published[0].ID, newest.ID);  // newest first
  EXPECT_EQ(FetchByPubFeed(*db_, feed_.ID, 2).value().size(), 2u);
  // Offset 2 skips newest and middle, which leaves one of the three although the limit is 2.
  EXPECT_EQ(FetchByPubFeed(*db_, feed_.ID, 2, 2).value().size(), 1u);
  EXPECT_EQ(FetchByPubFeed(*db_, feed_.ID, 0, 2).value().size(), 3u);  // no limit: the offset is ignored
  EXPECT_EQ(FetchByFeed(*db_, feed_.ID).value().size(), 5u);
  EXPECT_EQ(FetchList(*db_).value().size(), 6u);

  // A feed that hides its controls gives none.
  ASSERT_TRUE(db_->Exec("UPDATE feed SET ctrls = 0"));
  EXPECT_FALSE(FetchByID(*db_, middle.ID).value().Ctrls.has_value());
}

// The whole feed's navigation at once, as the publishing pass reads it,
// must be what each post's own fetch gives, posts published in the same
// second included.
TEST_F(PostTest, FeedNavigationAtOnceEqualsEachPostsOwn) {
  std::int64_t now = Now();
  std::vector<Post> posts;
  // Three posts share now - 300, so time alone cannot order them, and both ways of fetching must
  // break the tie alike.
  for (std::int64_t at : {now - 400, now - 300, now - 300, now - 300, now - 200, now - 100}) {
    posts.push_back(Make("post " + std::to_string(posts.size()), at));
  }
  Make("scheduled", now + 3600);
  Make("draft", std::nullopt);

  auto navs = FetchFeedCtrls(*db_, feed_.ID);
  ASSERT_TRUE(navs) << navs.error().text();
  ASSERT_EQ(navs->size(), posts.size());
  auto same = [](const std::optional<item::Post>& a, const std::optional<item::Post>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->ID == b->ID && a->Mod.Unix() == b->Mod.Unix() && a->Link == b->Link && a->Name == b->Name);
  };
  for (const auto& p : posts) {
    auto own = FetchByID(*db_, p.ID);
    ASSERT_TRUE(own && own->Ctrls) << p.Name;
    // The result has six entries and each of the six posts is found in it, which leaves no room
    // for the scheduled post or the draft.
    const auto& c = navs->at(p.ID);
    EXPECT_TRUE(same(c.First, own->Ctrls->First)) << p.Name;
    EXPECT_TRUE(same(c.Last, own->Ctrls->Last)) << p.Name;
    EXPECT_TRUE(same(c.Prev, own->Ctrls->Prev)) << p.Name;
    EXPECT_TRUE(same(c.Next, own->Ctrls->Next)) << p.Name;
  }

  ASSERT_TRUE(db_->Exec("UPDATE feed SET ctrls = 0"));
  navs = FetchFeedCtrls(*db_, feed_.ID);
  ASSERT_TRUE(navs) << navs.error().text();
  EXPECT_TRUE(navs->empty());
}

TEST_F(PostTest, OnePublishedPostIsFirstAndLast) {
  Post only = Make("only", Now() - 10);
  Post p = FetchByID(*db_, only.ID).value();
  ASSERT_TRUE(p.Ctrls.has_value());
  EXPECT_EQ(p.Ctrls->First->ID, only.ID);
  EXPECT_EQ(p.Ctrls->Last->ID, only.ID);
  EXPECT_FALSE(p.Ctrls->Prev || p.Ctrls->Next);
}

TEST_F(PostTest, EmptyTextsAreNullAndTagsAreReplaced) {
  tag::Tag ink, ash;
  ink.ID = NewID();
  ink.Name = "ink";
  ash.ID = NewID();
  ash.Name = "ash";
  ASSERT_TRUE(Save(ink));
  ASSERT_TRUE(Save(ash));

  Post p = Make("plain", std::nullopt);
  p.Tags = {ink, ash};
  p.Rating = opt::rating::Rating::Adult;
  p.CW = "spiders";
  ASSERT_TRUE(Save(p));
  std::int64_t nulls = -1;
  // Each IS NULL gives 1 or 0, so the sum reaches 6 only if all six columns are NULL. A text
  // stored as an empty string would lower it.
  ASSERT_TRUE(db_->QueryRow("SELECT (body IS NULL) + (caption IS NULL) + (creator IS NULL) + (copyright IS NULL) + "
                            "(link IS NULL) + (pub IS NULL) FROM post WHERE id = ?",
                            {p.ID})
                  .Scan(nulls));
  EXPECT_EQ(nulls, 6);
  Post back = FetchByID(*db_, p.ID).value();
  EXPECT_EQ(back.Body, "");
  EXPECT_TRUE(back.IsCensored());
  ASSERT_EQ(back.Tags.size(), 2u);
  EXPECT_EQ(back.Tags[0].Name, "ash");  // by name
  EXPECT_EQ(back.Feed->Name, "Ink");
  EXPECT_FALSE(back.Pub.IsSet());

  // Saving replaces the stored tags with the list in memory, so an empty list removes both links,
  // and a search by tag no longer finds the post.
  back.Tags.clear();
  ASSERT_TRUE(Save(back));
  EXPECT_TRUE(FetchByID(*db_, p.ID).value().Tags.empty());
  EXPECT_TRUE(FetchByTag(*db_, ink.ID).value().empty());
}

TEST_F(PostTest, ShownMediaEmbedAndCycles) {
  Post pictured = Make("pictured", std::nullopt);
  util::MemReader r(testutil::SaveAs(testutil::Photo(40, 30), ".png"));
  util::Context ctx;
  ASSERT_TRUE(pictured.MediaInput(ctx, "image/png", r));
  ASSERT_TRUE(Save(pictured));

  Post shower = Make("shower", std::nullopt);
  Post embedded = Make("embedded", std::nullopt);
  ASSERT_TRUE(embedded.SetEmbed("https://youtu.be/dQw4w9WgXcQ"));
  ASSERT_TRUE(Save(embedded));
  // Both posts get the same reference to the picture, with typ 1 for shown media, so only the
  // embed can explain why their fetched Media differ.
  for (const auto& src : {shower.ID, embedded.ID}) {
    ASSERT_TRUE(db_->Exec("INSERT INTO ref (src, stbl, typ, dst, dtbl, idx) VALUES (?, 'post', 1, ?, 'post', 0)",
                          {src, pictured.ID}));
  }
  Post s = FetchByID(*db_, shower.ID).value();
  ASSERT_NE(s.Media, nullptr);
  EXPECT_EQ(s.Media->ID, pictured.ID);
  EXPECT_EQ(s.Media->Img.X, 40);
  Post e = FetchByID(*db_, embedded.ID).value();
  EXPECT_EQ(e.Media, nullptr);  // an embed is media of its own
  EXPECT_EQ(e.EmbedKey, "dQw4w9WgXcQ");
  EXPECT_EQ(e.EmbedTyp, EmbedType::YouTube);

  // Two posts showing each other end the chain instead of looping.
  Post a = Make("a", std::nullopt), b = Make("b", std::nullopt);
  ASSERT_TRUE(db_->Exec("INSERT INTO ref (src, stbl, typ, dst, dtbl, idx) VALUES (?, 'post', 1, ?, 'post', 0), "
                        "(?, 'post', 1, ?, 'post', 0)",
                        {a.ID, b.ID, b.ID, a.ID}));
  Post ab = FetchByID(*db_, a.ID).value();
  ASSERT_NE(ab.Media, nullptr);
  EXPECT_EQ(ab.Media->ID, b.ID);
  // b shows a in turn, but a is where the chain began, so b comes back without Media.
  EXPECT_EQ(ab.Media->Media, nullptr);

  auto missing = FetchByID(*db_, NewID());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(util::Is(missing.error(), ErrNotFound));
  EXPECT_NE(missing.error().text().find(": post: not found"), std::string::npos);
}

TEST_F(PostTest, NamesAreUniqueAndValidationCoversTheEmbed) {
  Make("same", std::nullopt);
  Post dup;
  dup.ID = NewID();
  dup.Name = "same";
  auto st = Save(dup);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "post: failed to create new: UNIQUE constraint failed: post.name");

  Post bad;
  bad.ID = NewID();
  bad.Name = "bad";
  bad.EmbedKey = "dQw4w9WgXcQ";
  // The whole text is compared, so the missing type must be the only complaint; the ID and name
  // pass.
  EXPECT_EQ(bad.Valid().Error(), "post validation errors:\n\t[embed.typ]: embed type must be set\n");
}

}  // namespace
}  // namespace stor::post
