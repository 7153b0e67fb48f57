#include "stor/backup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "testutil/disk.h"
#include "testutil/testutil.h"

namespace stor {
namespace {

TEST(Backup, WritesAConsistentCopyNamedByLocalTime) {
  testutil::ScratchDir dir;
  auto db = DB::Open(dir / "site.db").value();
  ASSERT_TRUE(db->Exec("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('kept')"));

  // A folder name with a quote in it must not break the statement.
  auto path = Backup(*db, dir / "it's/backups");
  ASSERT_TRUE(path) << path.error().text();
  std::string name = std::filesystem::path(*path).filename().string();
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(backup-\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.db)"))) << name;
  EXPECT_EQ(std::filesystem::status(dir / "it's").permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0750));

  auto copy = DB::Open(*path).value();
  std::string v;
  ASSERT_TRUE(copy->QueryRow("SELECT v FROM t").Scan(v));
  EXPECT_EQ(v, "kept");
}

TEST(Backup, SecondBackupInTheSameSecondFails) {
  testutil::ScratchDir dir;
  auto db = DB::Open(dir / "site.db").value();
  ASSERT_TRUE(db->Exec("CREATE TABLE t (v)"));
  // Retry in the rare case the clock crosses a second between the two.
  auto prev = Backup(*db, dir.path());
  ASSERT_TRUE(prev);
  for (int attempt = 0; attempt < 5; ++attempt) {
    auto next = Backup(*db, dir.path());
    if (next) {
      prev = next;
      continue;
    }
    EXPECT_EQ(next.error().text().rfind("backup failed: ", 0), 0u) << next.error().text();
    EXPECT_TRUE(std::filesystem::exists(*prev));
    return;
  }
  FAIL() << "never two backups within one second";
}

TEST(Backup, FolderThatCannotBeMade) {
  testutil::ScratchDir dir;
  testutil::WriteFile(dir / "file", "x");
  auto db = DB::Open(dir / "site.db").value();
  auto path = Backup(*db, dir / "file/sub");
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().text(), "failed to create directory " + (dir / "file/sub") + ": mkdir " +
                                     (dir / "file") + ": Not a directory");
}

// A copy that does not fit leaves nothing behind, so the room is there
// again for whatever comes next.
TEST(Backup, AFullDiskLeavesNothingBehind) {
  testutil::ScratchDir dir;
  auto db = DB::Open(dir / "site.db").value();
  ASSERT_TRUE(db->Exec("CREATE TABLE t (b BLOB); INSERT INTO t VALUES (randomblob(2000000))"));
  testutil::SmallDisk disk(512 * 1024);
  ASSERT_EQ(disk.error(), "");

  testutil::LogCapture quiet;
  auto path = Backup(*db, disk.path());
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().text(), "backup failed: database or disk is full");
  EXPECT_EQ(disk.Contents(), std::vector<std::string>{});
  // All of the room is free again.
  testutil::WriteFile(disk / "next", std::string(500 * 1024, 'x'));
  EXPECT_EQ(std::filesystem::file_size(disk / "next"), 500u * 1024);
}

}  // namespace
}  // namespace stor
