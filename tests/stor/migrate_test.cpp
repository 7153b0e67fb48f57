/*
 * Runs the migration files against real databases and checks what is left behind: schema, recorded
 * versions, backups and log. The fixture gives each test its own folder as working directory, and
 * FilesUpTo produces an older database by running just part of the built-in files. The failure
 * tests compare the state before and after, since an update must apply as a whole or not at all.
 */
#include "stor/migrate/migrate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "embedded/migrations.h"
#include "stor/backup.h"
#include "stor/time.h"
#include "testutil/db.h"
#include "testutil/testutil.h"

namespace stor::migrate {
namespace {

namespace fs = std::filesystem;

// Each test works inside its own folder, where backups land.
class MigrateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The working directory belongs to the whole process, so it is kept here and put back in
    // TearDown; otherwise later tests would start in a folder that is gone.
    saved_cwd_ = fs::current_path();
    fs::current_path(dir_.path());
    db_ = std::move(DB::Open(dir_ / "site.db").value());
  }
  void TearDown() override {
    // Closed before leaving the folder, while the database file is still in place.
    db_.reset();
    fs::current_path(saved_cwd_);
  }

  // The built-in files up to and including the one for version last.
  static util::EmbedFS FilesUpTo(const std::string& last, std::vector<std::pair<std::string, std::string_view>> extra = {}) {
    const util::EmbedFS& all = embedded::migrations();
    for (const auto& name : all.Glob(kGlob)) {
      // The first ten characters of a name are its version. The parts have fixed widths, so
      // comparing as text matches the order of versions: with last = 2026.09.01, a name starting
      // 2026.10.00 is left out. The entries hold views of the built-in contents, not copies.
      if (name.substr(0, 10) <= last) extra.emplace_back(name, all.Open(name).value());
    }
    return util::EmbedFS(std::move(extra));
  }

  std::vector<std::string> Backups() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_.path())) {
      std::string n = e.path().filename().string();
      // The prefix keeps the database itself, which lies in the same folder, out of the count.
      if (n.rfind("backup-", 0) == 0) out.push_back(n);
    }
    return out;
  }

  // Reads the database again, so a test can compare what was recorded with what Update returned.
  version::Version Stored() { return version::Get(*db_).value(); }

  testutil::ScratchDir dir_;
  fs::path saved_cwd_;
  std::unique_ptr<DB> db_;
};

TEST_F(MigrateTest, NewDatabaseRunsEveryFileWithoutBackup) {
  testutil::LogCapture cap;
  auto ver = Update(*db_, embedded::migrations(), BackupFirst::Yes);
  ASSERT_TRUE(ver) << ver.error().text();
  EXPECT_EQ(ver->DB, "2026.10.04");
  EXPECT_EQ(ver->App, version::Build);
  EXPECT_EQ(Stored().DB, "2026.10.04");
  // A backup was asked for, but a new database has nothing worth keeping.
  EXPECT_TRUE(Backups().empty());

  std::string log = cap.text();
  size_t at = 0;
  for (const auto& name : embedded::migrations().Glob(kGlob)) {
    // The search starts at the previous match, so a file that was logged too early isn't found and
    // the order is checked along with the presence.
    size_t found = log.find("msg=\"Performing migration...\" name=" + name, at);
    ASSERT_NE(found, std::string::npos) << name << " missing or out of order";
    at = found;
  }
  EXPECT_TRUE(cap.Contains("msg=\"Finished DB migrations\""));
}

TEST_F(MigrateTest, OlderDatabaseIsBackedUpAndCarriedToTheSameSchema) {
  ASSERT_TRUE(Update(*db_, FilesUpTo("2026.09.01"), BackupFirst::Yes));
  EXPECT_EQ(Stored().DB, "2026.09.01");
  ASSERT_TRUE(Backups().empty());

  testutil::LogCapture cap;
  auto ver = Update(*db_, embedded::migrations(), BackupFirst::Yes);
  ASSERT_TRUE(ver) << ver.error().text();
  EXPECT_EQ(ver->DB, "2026.10.04");
  EXPECT_EQ(Backups().size(), 1u);
  for (const char* ran : {"2026.10.00-feed-rss-limit.sql", "2026.10.01-feed-next-prev.sql",
                          "2026.10.02-fix-feed-del.sql", "2026.10.03-tags.sql", "2026.10.04-items.sql"}) {
    EXPECT_TRUE(cap.Contains(std::string("name=") + ran)) << ran;
  }
  // Already applied in the first update, so it must not run a second time.
  EXPECT_FALSE(cap.Contains("name=2026.09.01"));

  testutil::ScratchDir fresh_dir;
  auto fresh = testutil::MigratedDB(fresh_dir);
  // A database carried up in two steps must end with the same schema as one built in a single run,
  // or old and new installations would drift apart.
  EXPECT_EQ(testutil::SchemaDump(*db_), testutil::SchemaDump(*fresh));
}

TEST_F(MigrateTest, CurrentDatabaseOnlyRecordsTheBuild) {
  ASSERT_TRUE(Update(*db_, embedded::migrations(), BackupFirst::Yes));
  // Puts an older build in the record, so the check at the end shows that it was rewritten
  // although no file ran.
  ASSERT_TRUE(db_->Exec("UPDATE version SET app = '2026.01.00-old'"));
  testutil::LogCapture cap;
  auto ver = Update(*db_, embedded::migrations(), BackupFirst::Yes);
  ASSERT_TRUE(ver);
  EXPECT_TRUE(cap.Contains("msg=\"No DB migrations to run\""));
  EXPECT_TRUE(Backups().empty());
  EXPECT_EQ(Stored().App, version::Build);
}

TEST_F(MigrateTest, NewerDatabaseIsUsedAsItIs) {
  ASSERT_TRUE(Update(*db_, embedded::migrations(), BackupFirst::No));
  // A version later than any built-in file, as if a newer program had used this database. Update
  // must succeed without lowering it.
  ASSERT_TRUE(db_->Exec("UPDATE version SET db = '2099.01.00'"));
  auto ver = Update(*db_, embedded::migrations(), BackupFirst::Yes);
  ASSERT_TRUE(ver);
  EXPECT_EQ(ver->DB, "2099.01.00");
  EXPECT_EQ(Stored().DB, "2099.01.00");
  EXPECT_TRUE(Backups().empty());
}

TEST_F(MigrateTest, FailingFileLeavesEverythingAsItWas) {
  ASSERT_TRUE(Update(*db_, FilesUpTo("2026.09.01"), BackupFirst::No));
  // A row of user data beside the schema: the broken file overwrites it before failing, so its old
  // value proves the rollback.
  ASSERT_TRUE(db_->Exec("INSERT INTO site (name, value) VALUES ('title', 'Mine')"));
  std::string before = testutil::SchemaDump(*db_);

  // The good file before it and the first half of the bad one are undone too.
  auto files = FilesUpTo("2026.10.00", {{"2026.10.01-broken.sql",
                                         "CREATE TABLE half (x); UPDATE site SET value = 'lost';"
                                         " INSERT INTO nowhere VALUES (1);"}});
  // Two files are pending here. 2026.10.00 succeeds and the broken one fails at its third
  // statement, so undoing just the last file would not be enough to match the earlier dump.
  auto ver = Update(*db_, files, BackupFirst::Yes);
  ASSERT_FALSE(ver);
  EXPECT_EQ(ver.error().text(), "failed to execute migration file 2026.10.01-broken.sql: no such table: nowhere");
  EXPECT_EQ(testutil::SchemaDump(*db_), before);
  EXPECT_EQ(Stored().DB, "2026.09.01");
  std::string title;
  ASSERT_TRUE(db_->QueryRow("SELECT value FROM site WHERE name = 'title'").Scan(title));
  EXPECT_EQ(title, "Mine");
  EXPECT_EQ(Backups().size(), 1u);  // taken before anything changed
}

TEST_F(MigrateTest, MalformedBuildFailsAtTheVersionSave) {
  std::string saved = version::Build;
  version::Build = "banana";
  auto ver = Update(*db_, embedded::migrations(), BackupFirst::No);
  // Build is a global, so it is restored before the first ASSERT, which could leave the test early
  // and spoil the others.
  version::Build = saved;
  ASSERT_FALSE(ver);
  EXPECT_EQ(ver.error().text().rfind("failed to save versions: saving versions: CHECK constraint failed", 0), 0u)
      << ver.error().text();
  EXPECT_EQ(Stored().DB, "0000.00.00");
  int64_t tables = -1;
  ASSERT_TRUE(db_->QueryRow("SELECT count(*) FROM sqlite_schema WHERE name = 'post'").Scan(tables));
  // The version is saved after the files have run, so a failure there must take back the tables
  // they created; post is one of them.
  EXPECT_EQ(tables, 0);
}

TEST_F(MigrateTest, NoFilesIsAnError) {
  // The file set isn't empty, but README doesn't match the migration pattern, which counts as
  // having no files.
  auto ver = Update(*db_, util::EmbedFS({{std::string("README"), std::string_view("x")}}), BackupFirst::No);
  ASSERT_FALSE(ver);
  EXPECT_EQ(ver.error().text(), "no DB migrations found");
}

TEST_F(MigrateTest, BackupFailureStopsBeforeAnyChange) {
  ASSERT_TRUE(Update(*db_, FilesUpTo("2026.09.01"), BackupFirst::No));
  // Folders in the way of this second's backup names and the next two's.
  int64_t now = Time::Now().Unix();
  // Backup names go down to the second and the clock may tick before Update picks one, so three
  // seconds in a row are blocked.
  for (int64_t s = now; s <= now + 2; ++s) {
    fs::create_directory(dir_ / ("backup-" + Time::FromUnix(s).Format("%Y-%m-%dT%H:%M:%S") + ".db"));
  }
  auto ver = Update(*db_, embedded::migrations(), BackupFirst::Yes);
  ASSERT_FALSE(ver);
  EXPECT_EQ(ver.error().text().rfind("backup failed: ", 0), 0u) << ver.error().text();
  EXPECT_EQ(Stored().DB, "2026.09.01");
}

}  // namespace
}  // namespace stor::migrate
