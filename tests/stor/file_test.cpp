/*
 * Exercises stored files against a freshly migrated scratch database. Make builds an unsaved File
 * from a string, SaveInTx writes it in one transaction, and the tests then read it back through
 * the fetch functions, which bring the row without its content. The rest covers validation
 * messages, the schema's own refusal, and how text and images are told apart.
 */
#include "stor/file/file.h"

#include <gtest/gtest.h>

#include "stor/errors.h"
#include "testutil/db.h"

namespace stor::file {
namespace {

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Holds the log output of the migrations run by this SetUp until the end of the function.
    testutil::LogCapture quiet;
    db_ = testutil::MigratedDB(dir_);
  }

  File Make(const std::string& link, std::string content) {
    File f;
    f.ID = NewID();
    f.Link = link;
    util::MemReader r(std::move(content));
    util::Context ctx;
    // EXPECT rather than ASSERT, because the fatal form returns nothing and can't be used in a
    // function with a result.
    EXPECT_TRUE(f.Input(ctx, "application/octet-stream", r));
    return f;
  }

  util::Status SaveInTx(File& f) {
    auto tx = db_->Begin();
    if (!tx) return util::Fail(tx.error());
    // A failed Save returns here, so Commit isn't reached.
    TRY(f.Save(*tx));
    return tx->Commit();
  }

  testutil::ScratchDir dir_;
  std::unique_ptr<DB> db_;
};

TEST_F(FileTest, SaveFetchAndLoadOnDemand) {
  File f = Make("/css/site.css", "body { color: red }");
  ASSERT_TRUE(SaveInTx(f));

  auto got = FetchByID(*db_, f.ID);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->Link, "/css/site.css");
  EXPECT_EQ(got->Size, 19);
  EXPECT_FALSE(got->Loaded());
  EXPECT_EQ(got->Data(*db_).value(), "body { color: red }");

  // Saving after a plain fetch changes the link and keeps the content.
  File moved = FetchByID(*db_, f.ID).value();
  moved.Link = "/css/main.css";
  ASSERT_TRUE(SaveInTx(moved));
  File again = FetchByID(*db_, f.ID).value();
  EXPECT_EQ(again.Link, "/css/main.css");
  EXPECT_EQ(again.Data(*db_).value(), "body { color: red }");

  ASSERT_TRUE(SaveInTx(*std::make_unique<File>(Make("/a.txt", "a"))));
  auto list = FetchList(*db_);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  // Saved last yet listed first, so the list doesn't follow the order of saving.
  EXPECT_EQ((*list)[0].Link, "/a.txt");

  auto missing = FetchByID(*db_, NewID());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(util::Is(missing.error(), ErrNotFound));
  EXPECT_EQ(missing.error().text().rfind("id ", 0), 0u);

  ASSERT_TRUE(again.Delete(*db_));
  // Fetched while its row exists, then the table is emptied, so the content load on demand finds
  // no row.
  File gone = FetchByID(*db_, list->at(0).ID).value();
  ASSERT_TRUE(db_->Exec("DELETE FROM file"));
  auto vanished = gone.Data(*db_);
  ASSERT_FALSE(vanished);
  EXPECT_EQ(vanished.error().text(), "not found");
}

TEST_F(FileTest, ValidationAndTheSchemaBehindIt) {
  File colon = Make("/c:/x.txt", "x");
  auto st = SaveInTx(colon);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "file validation errors:\n\t[file.link]: link must not hold the character ':'\n");
  EXPECT_EQ(AsFieldVal(st.error())->Get("file.link").at(0).Err.code(), util::Code::InvalidLink);
  EXPECT_EQ(Make("/css/site.css", "x").Valid().Len(), 0u);

  File empty;  // new without content: the schema refuses it
  empty.ID = NewID();
  empty.Link = "/empty.txt";
  st = SaveInTx(empty);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text().rfind("file: failed to create new: NOT NULL constraint failed", 0), 0u) << st.error().text();
}

TEST_F(FileTest, TextAndImages) {
  // The limit lies between these two: 1,999,999 bytes still count as text, 2,000,000 don't.
  EXPECT_TRUE(Make("/notes.txt", std::string(1'999'999, 'a')).IsText());
  EXPECT_FALSE(Make("/notes.txt", std::string(2'000'000, 'a')).IsText());
  EXPECT_TRUE(Make("/logo.png", "x").IsImage());
  EXPECT_FALSE(Make("/data.bin", "x").IsText());

  EXPECT_EQ(Make("/hello.txt", "grüße").Text(), "grüße");
  testutil::LogCapture cap;
  // The literal is split because a hex escape takes in all hex digits after it, and the e would
  // join \xdf.
  EXPECT_EQ(Make("/latin1.txt", "gr\xfc\xdf" "e").Text(), "");
  EXPECT_TRUE(cap.Contains("level=ERROR msg=\"file text is not valid UTF-8 string!\""));
}

}  // namespace
}  // namespace stor::file
