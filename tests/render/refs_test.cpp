// References found in posts' and feeds' texts, saved in a real database.
#include "render/refs.h"

#include <gtest/gtest.h>

#include "testutil/db.h"

namespace render {

using stor::ID;
using stor::NewID;
using stor::ref::Ref;
namespace post = stor::post;
namespace feed = stor::feed;
namespace {

// Each test starts with its own migrated database holding two posts and a feed, so texts can link
// to real IDs of both kinds. Tests write through a transaction and commit it before reading the
// rows back through db_.
class RefTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testutil::LogCapture quiet;
    db_ = testutil::MigratedDB(dir_);
    a_ = Post("A");
    b_ = Post("B");
    feed_.ID = NewID();
    feed_.Name = "Ink";
    feed_.Desc = "Drawings";
    auto tx = db_->Begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(feed_.Save(*tx));
    ASSERT_TRUE(tx->Commit());
  }

  // Saves the post and its references in one transaction and returns it with its new ID, ready to
  // be linked to. The checks are EXPECT because gtest's ASSERT macros need a function that returns
  // void.
  post::Post Post(const std::string& name, const std::string& body = "") {
    post::Post p;
    p.ID = NewID();
    p.Name = name;
    p.Body = body;
    auto tx = db_->Begin();
    EXPECT_TRUE(tx);
    EXPECT_TRUE(p.Save(*tx));
    EXPECT_TRUE(SaveRefs(*tx, p));
    EXPECT_TRUE(tx->Commit());
    return p;
  }

  // Sorted by idx, so a test can compare the whole vector and check the order along with the
  // content.
  std::vector<Ref> Stored(const ID& src) {
    std::vector<Ref> out;
    auto rows = db_->Query("SELECT src, stbl, typ, dst, dtbl, idx FROM ref WHERE src = ? ORDER BY idx", {src});
    EXPECT_TRUE(rows);
    while (rows && rows->Next()) {
      Ref r;
      std::int64_t typ = 0;
      EXPECT_TRUE(rows->Scan(r.Src, r.SrcTbl, typ, r.Dst, r.DstTbl, r.Idx));
      r.Media = typ != 0;
      out.push_back(r);
    }
    return out;
  }

  std::int64_t Mod(const ID& id) {
    std::int64_t mod = 0;
    EXPECT_TRUE(db_->QueryRow("SELECT mod FROM post WHERE id = ?", {id}).Scan(mod));
    return mod;
  }

  // Members are destroyed in reverse order, so db_ goes before the directory it was opened in.
  testutil::ScratchDir dir_;
  std::unique_ptr<stor::DB> db_;
  post::Post a_, b_;
  feed::Feed feed_;
};

TEST_F(RefTest, OrderOfFirstOccurrenceAcrossTexts) {
  const std::string a = a_.ID.String(), b = b_.ID.String();
  post::Post p;
  p.ID = NewID();
  p.Name = "P";
  // The second plain link to a adds no row, but showing a as media does, since the kind differs.
  // The last ID matches no saved item and is left out.
  p.Body = "[a](" + a + ") ![](" + b + ") [again](" + a + ") ![](" + a + ") [none](ZZZZZZZZZZZZZZZ)";
  p.Caption = "[feed](" + feed_.ID.String() + ")";
  auto tx = db_->Begin();
  ASSERT_TRUE(tx);
  ASSERT_TRUE(p.Save(*tx));
  ASSERT_TRUE(SaveRefs(*tx, p));
  ASSERT_TRUE(tx->Commit());
  // Numbering runs on from body to caption: the body yields 0 to 2, so the feed gets 3.
  std::vector<Ref> want = {{p.ID, "post", false, a_.ID, "post", 0},
                           {p.ID, "post", true, b_.ID, "post", 1},
                           {p.ID, "post", true, a_.ID, "post", 2},
                           {p.ID, "post", false, feed_.ID, "feed", 3}};
  EXPECT_EQ(Stored(p.ID), want);

  // Texts that no longer refer to anything leave no rows.
  p.Body = p.Caption = "";
  auto tx2 = db_->Begin();
  ASSERT_TRUE(tx2);
  ASSERT_TRUE(SaveRefs(*tx2, p));
  ASSERT_TRUE(tx2->Commit());
  EXPECT_TRUE(Stored(p.ID).empty());
}

TEST_F(RefTest, FeedDescriptionsAndChangedTargets) {
  feed_.Desc = "[b](" + b_.ID.String() + ")";
  auto tx = db_->Begin();
  ASSERT_TRUE(tx);
  ASSERT_TRUE(SaveRefs(*tx, feed_));
  ASSERT_TRUE(tx->Commit());
  EXPECT_EQ(Stored(feed_.ID), (std::vector<Ref>{{feed_.ID, "feed", false, b_.ID, "post", 0}}));

  // A post that links to a feed and shows another post's media is marked
  // changed when the linked item's title changes.
  post::Post p = Post("P", "[f](" + feed_.ID.String() + ") ![](" + a_.ID.String() + ")");
  EXPECT_EQ(Stored(p.ID).size(), 2u);
  // A known low value makes the change visible. Only SQL runs before the check, so the database
  // itself must raise mod.
  ASSERT_TRUE(db_->Exec("UPDATE post SET mod = 1000 WHERE id = ?", {p.ID}));
  ASSERT_TRUE(db_->Exec("UPDATE feed SET name = 'Renamed' WHERE id = ?", {feed_.ID}));
  EXPECT_GT(Mod(p.ID), 1000);
  // Without this second reset, the rise caused by the feed would also satisfy the check for the
  // shown post.
  ASSERT_TRUE(db_->Exec("UPDATE post SET mod = 1000 WHERE id = ?", {p.ID}));
  ASSERT_TRUE(db_->Exec("UPDATE post SET name = 'A2' WHERE id = ?", {a_.ID}));
  EXPECT_GT(Mod(p.ID), 1000);
}

}  // namespace
}  // namespace render
