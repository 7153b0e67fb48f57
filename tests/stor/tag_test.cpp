/*
 * Checks that tags are saved, renamed and read back by ID or as a list sorted by name. SaveInTx
 * wraps a save in its own transaction, and Named makes a tag with a fresh ID, so two tags of equal
 * name are still two records.
 */
#include "stor/tag/tag.h"

#include <gtest/gtest.h>

#include "stor/errors.h"
#include "testutil/db.h"

namespace stor::tag {
namespace {

class TagTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testutil::LogCapture quiet;
    db_ = testutil::MigratedDB(dir_);
  }
  util::Status SaveInTx(Tag& t) {
    auto tx = db_->Begin();
    if (!tx) return util::Fail(tx.error());
    TRY(t.Save(*tx));
    return tx->Commit();
  }
  static Tag Named(const std::string& name) {
    Tag t;
    t.ID = NewID();
    t.Name = name;
    return t;
  }
  testutil::ScratchDir dir_;
  std::unique_ptr<DB> db_;
};

TEST_F(TagTest, SaveRenameAndFetch) {
  EXPECT_TRUE(FetchAll(*db_).value().empty());
  Tag ink = Named(" ink "), ash = Named("ash");
  ASSERT_TRUE(SaveInTx(ink));
  ASSERT_TRUE(SaveInTx(ash));
  EXPECT_EQ(FetchByID(*db_, ink.ID).value().Name, " ink ");  // stored exactly as given
  // The known ID makes this an update, so the tag does not collide with its own name.
  ASSERT_TRUE(SaveInTx(ink));                                  // same name again
  auto all = FetchAll(*db_).value();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].Name, " ink ");  // by name: the space sorts first
  EXPECT_TRUE(all[1].Create.IsSet());

  auto missing = FetchByID(*db_, NewID());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(util::Is(missing.error(), ErrNotFound));
}

TEST_F(TagTest, BlankAndDuplicateNames) {
  Tag blank = Named("   ");
  auto st = SaveInTx(blank);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "tag validation errors:\n\t[tag.name]: missing tag name\n");

  // Validation cannot see this clash; the table's UNIQUE constraint refuses the second insert.
  Tag a = Named("ink"), b = Named("ink");
  ASSERT_TRUE(SaveInTx(a));
  st = SaveInTx(b);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "tag: failed to create new: UNIQUE constraint failed: tag.name");
}

}  // namespace
}  // namespace stor::tag
