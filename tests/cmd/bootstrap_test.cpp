// First-run content in a real database.
#include "cmd/plinthwick/bootstrap.h"

#include <gtest/gtest.h>

#include "stor/file/file.h"
#include "stor/post/post.h"
#include "testutil/db.h"
#include "util/strings.h"
#include "util/context.h"
#include "util/reader.h"

namespace cmd {
namespace {

// Checks what Bootstrap puts into a freshly migrated scratch database, and the form of the robots
// text by itself. The database tests first save whatever should influence the run, commit it, call
// Bootstrap and then count rows with plain SQL, so the result is read from the tables and not from
// the code under test. Each test gets its own directory and database, so none sees another's rows.
class BootstrapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testutil::LogCapture quiet;
    db_ = testutil::MigratedDB(dir_);
  }
  std::int64_t Count(const std::string& sql) {
    // Starts at -1 so that a failed query cannot pass for a count of 0.
    std::int64_t n = -1;
    EXPECT_TRUE(db_->QueryRow(sql).Scan(n));
    return n;
  }
  // Declared before db_, so the database is closed before its directory goes: members are
  // destroyed in reverse order.
  testutil::ScratchDir dir_;
  std::unique_ptr<stor::DB> db_;
};

TEST(RobotsTextTest, Form) {
  const std::string text = RobotsText();
  EXPECT_TRUE(text.starts_with("# Block Known AI training crawlers\n# Source: ")) << text.substr(0, 200);
  EXPECT_TRUE(text.ends_with("Disallow: /\n\n# Disallow /admin/ just in case\nUser-agent: *\nDisallow: /admin/\n"));
  std::vector<std::string> names;
  size_t comments = 0;
  // The walk counts on the closing newline expected above: after the last line i equals
  // text.size() and the loop ends.
  for (size_t i = 0; i < text.size();) {
    size_t end = text.find('\n', i);
    std::string line = text.substr(i, end - i);
    i = end + 1;
    if (line.starts_with("#")) ++comments;
    // "User-agent: " has 12 characters, so substr(12) leaves the bare name. The catch-all * is not
    // part of the sorted list.
    if (line.starts_with("User-agent: ") && line != "User-agent: *") names.push_back(line.substr(12));
  }
  EXPECT_EQ(comments, 5u);  // four header lines and the /admin/ note
  EXPECT_EQ(names.size(), 166u);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return util::ToLower(a) < util::ToLower(b);
  }));
  // As a signed char, a byte above 0x7F would be negative and pass the comparison, hence unsigned.
  for (unsigned char c : text) EXPECT_LT(c, 0x80);
}

TEST_F(BootstrapTest, CreatesWhatIsMissingOnce) {
  testutil::LogCapture log;
  auto created = Bootstrap(*db_);
  ASSERT_TRUE(created) << created.error().text();
  EXPECT_TRUE(*created);
  EXPECT_TRUE(log.Contains("Creating /robots.txt file..."));
  EXPECT_TRUE(log.Contains("Creating home page..."));
  EXPECT_EQ(Count("SELECT count(*) FROM file WHERE link = '/robots.txt'"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM post WHERE link = '/' AND name = 'Welcome to my Website!' AND pub IS NULL"), 1);
  std::string body;
  ASSERT_TRUE(db_->QueryRow("SELECT body FROM post WHERE link = '/'").Scan(body));
  EXPECT_EQ(body, WelcomeBody());
  std::int64_t size = 0;
  ASSERT_TRUE(db_->QueryRow("SELECT length(data) FROM file WHERE link = '/robots.txt'").Scan(size));
  EXPECT_EQ(size, static_cast<std::int64_t>(RobotsText().size()));

  // The fallback is the opposite of the expected value, so an error fails the check too: here it
  // would give true, below false.
  EXPECT_EQ(Bootstrap(*db_).value_or(true), false);

  // Deleted content comes back at the next start.
  ASSERT_TRUE(db_->Exec("DELETE FROM file WHERE link = '/robots.txt'"));
  EXPECT_EQ(Bootstrap(*db_).value_or(false), true);
  EXPECT_EQ(Count("SELECT count(*) FROM file WHERE link = '/robots.txt'"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM post"), 1);
}

TEST_F(BootstrapTest, AnIndexFileIsAHomePage) {
  stor::file::File index;
  index.ID = stor::NewID();
  index.Link = "/index.html";
  util::Context ctx;
  util::MemReader r(std::string("<p>mine</p>"));
  ASSERT_TRUE(index.Input(ctx, "text/html", r));
  auto tx = db_->Begin();
  ASSERT_TRUE(tx);
  ASSERT_TRUE(index.Save(*tx));
  ASSERT_TRUE(tx->Commit());
  ASSERT_TRUE(Bootstrap(*db_));
  EXPECT_EQ(Count("SELECT count(*) FROM post"), 0);
}

TEST_F(BootstrapTest, ANameClashSavesNothing) {
  stor::post::Post p;
  p.ID = stor::NewID();
  p.Name = "Welcome to my Website!";
  // The link differs from "/", so Bootstrap finds no home page and tries to create one, whose name
  // is already taken.
  p.Link = "/hello";
  auto tx = db_->Begin();
  ASSERT_TRUE(tx);
  ASSERT_TRUE(p.Save(*tx));
  ASSERT_TRUE(tx->Commit());
  testutil::LogCapture quiet;
  auto created = Bootstrap(*db_);
  ASSERT_FALSE(created);
  EXPECT_NE(created.error().text().find("UNIQUE"), std::string::npos) << created.error().text();
  // robots.txt is missing as well, so the failed home page must take it down with it: both are
  // saved or neither.
  EXPECT_EQ(Count("SELECT count(*) FROM file"), 0);
}

}  // namespace
}  // namespace cmd
