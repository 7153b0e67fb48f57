// The console's post list: which posts a filter lets through, how many in
// all, and pages that follow one another without a gap or an overlap.
#include "stor/post/list.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "stor/feed/feed.h"
#include "stor/tag/tag.h"
#include "testutil/db.h"

namespace stor::post {
namespace {

// Each test gets its own instance, and so its own database holding one feed and one tag but no
// posts. The tests add posts through Make and read them back with FetchPage.
class ListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testutil::LogCapture quiet;
    db_ = testutil::MigratedDB(dir_);
    // The time comes from the database's clock, once per test, and Make counts from it. Offsets
    // stay well away from zero (the nearest are -100 and 3600), so seconds passing during a test
    // cannot turn a scheduled post into a published one.
    ASSERT_TRUE(db_->QueryRow("SELECT unixepoch()").Scan(now_));
    feed_.ID = NewID();
    feed_.Name = "Ink";
    feed_.Desc = "Drawings";
    // Make copies feed_'s fields into posts and attaches tag_, so both are saved before any post
    // refers to them.
    ASSERT_TRUE(Save(feed_));
    tag_.ID = NewID();
    tag_.Name = "ash";
    ASSERT_TRUE(Save(tag_));
  }

  // Gives each record a transaction of its own, so it is committed before the next one begins. Any
  // type with a Save that takes the transaction fits: feed, tag and post all come through here.
  template <class R>
  util::Status Save(R& r) {
    auto tx = db_->Begin();
    if (!tx) return util::Fail(tx.error());
    TRY(r.Save(*tx));
    return tx->Commit();
  }

  // A post published at now + pub seconds (a draft without), on the feed
  // and carrying the tag as asked.
  void Make(const std::string& name, std::optional<std::int64_t> pub, bool in_feed, bool tagged) {
    Post p;
    p.ID = NewID();
    p.Name = name;
    // With pub = 3600 the post is an hour ahead and counts as scheduled; with -300 it is
    // published. Without pub the field keeps its default, which the filter treats as a draft.
    if (pub) p.Pub = NullTime{Time::FromUnix(now_ + *pub), true};
    if (in_feed) p.Feed = item::Feed(feed_.ID, feed_.Mod, feed_.Link, feed_.Name);
    if (tagged) p.Tags = {tag_};
    // A failed assertion here returns from Make only; the calling test carries on without the
    // post.
    ASSERT_TRUE(Save(p));
  }

  // Keeps the order of the page, which the paging test depends on.
  static std::vector<std::string> Names(const ListPage& page) {
    std::vector<std::string> out;
    for (const auto& p : page.posts) out.push_back(p.Name);
    return out;
  }

  // Members are destroyed in reverse order, so db_ goes before the directory it was made in. Keep
  // dir_ declared first.
  testutil::ScratchDir dir_;
  std::unique_ptr<DB> db_;
  std::int64_t now_ = 0;
  feed::Feed feed_;
  tag::Tag tag_;
};

TEST_F(ListTest, FiltersLetThroughExactlyTheirPosts) {
  Make("Red fox", -300, true, true);
  Make("red_50%", -200, false, false);
  Make("Blue", 3600, true, false);
  Make("Draft one", std::nullopt, false, false);
  Make("Fox draft", std::nullopt, true, true);

  // What each case filters by; the feed and tag are the fixture's.
  enum By { kAny = 0, kFeed = 1, kNoFeed = 2, kTag = 4 };
  struct Case {
    const char* name;
    std::string part;  // of the name
    // Bits of By joined with |. It is an int because kFeed | kTag yields 5, an int that does not
    // convert back to the enum by itself.
    int by;
    State state;
    std::vector<std::string> want;  // in any order
  } cases[] = {
      {"1 everything", "", kAny, State::Any, {"Blue", "Draft one", "Fox draft", "Red fox", "red_50%"}},
      {"2 a part of the name, in any case", "fox", kAny, State::Any, {"Fox draft", "Red fox"}},
      {"3 an underscore is no wildcard", "_", kAny, State::Any, {"red_50%"}},
      {"4 a percent sign is no wildcard", "%", kAny, State::Any, {"red_50%"}},
      {"5 a name nobody has", "green", kAny, State::Any, {}},
      {"6 the feed", "", kFeed, State::Any, {"Blue", "Fox draft", "Red fox"}},
      {"7 no feed", "", kNoFeed, State::Any, {"Draft one", "red_50%"}},
      {"8 the tag", "", kTag, State::Any, {"Fox draft", "Red fox"}},
      {"9 drafts", "", kAny, State::Draft, {"Draft one", "Fox draft"}},
      {"10 scheduled", "", kAny, State::Scheduled, {"Blue"}},
      {"11 published", "", kAny, State::Published, {"Red fox", "red_50%"}},
      {"12 all at once", "FOX", kFeed | kTag, State::Draft, {"Fox draft"}},
  };
  for (const auto& c : cases) {
    ListFilter filter;
    filter.name = c.part;
    if ((c.by & kFeed) != 0) filter.feed = NullID{feed_.ID, true};
    // Not the same as leaving feed unset: case 1 sets neither and gets all five posts, while case
    // 7 gets just the two without a feed.
    filter.no_feed = (c.by & kNoFeed) != 0;
    if ((c.by & kTag) != 0) filter.tag = NullID{tag_.ID, true};
    filter.state = c.state;
    // A limit of 0 must not mean an empty page, since case 1 expects all five posts from this
    // call.
    auto page = FetchPage(*db_, filter, 0, 0);
    ASSERT_TRUE(page) << c.name << ": " << page.error().text();
    auto got = Names(*page);
    // Order is left to the paging test, so both sides are sorted before they are compared.
    std::sort(got.begin(), got.end());
    auto want = c.want;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.name;
    EXPECT_EQ(page->total, static_cast<std::int64_t>(want.size())) << c.name;
  }
}

TEST_F(ListTest, PagesAreNewestFirstAndNeverOverlap) {
  // Two posts share a publication time: the order still puts each on
  // exactly one page.
  for (auto [name, pub] : {std::pair{"a", -500}, {"b", -400}, {"c", -300}, {"d", -300}, {"e", -100}}) {
    Make(name, pub, false, false);
  }
  std::vector<std::string> seen;
  // Five posts at two a page give 2, 2 and 1, while total stays 5 on each page.
  for (std::int64_t offset : {0, 2, 4}) {
    auto page = FetchPage(*db_, {}, 2, offset);
    ASSERT_TRUE(page) << page.error().text();
    EXPECT_EQ(page->total, 5);
    EXPECT_EQ(page->posts.size(), offset == 4 ? 1u : 2u) << offset;
    for (const auto& n : Names(*page)) seen.push_back(n);
  }
  // Stops here if the count is off, because the lines below index into seen.
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0], "e");
  // Positions 1 and 2 hold c and d in either order, as they share a time. The sorted comparison
  // below covers them: a post repeated or lost between pages would show there.
  EXPECT_EQ(std::vector<std::string>(seen.begin() + 3, seen.end()), (std::vector<std::string>{"b", "a"}));
  std::vector<std::string> sorted = seen;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"a", "b", "c", "d", "e"}));

  // An offset past the end is no error: the page is empty and total still counts all five.
  auto past = FetchPage(*db_, {}, 2, 10);
  ASSERT_TRUE(past);
  EXPECT_TRUE(past->posts.empty());
  EXPECT_EQ(past->total, 5);
}

TEST_F(ListTest, StatesReadBackAndAnUnknownOneIsRefused) {
  // The states are listed by hand, so a new one needs adding here to have its round trip checked.
  for (State s : {State::Any, State::Draft, State::Scheduled, State::Published}) {
    auto back = StateFromStr(StateStr(s));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, s);
  }
  auto bad = StateFromStr("deleted");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "unknown post state: deleted");
}

}  // namespace
}  // namespace stor::post
