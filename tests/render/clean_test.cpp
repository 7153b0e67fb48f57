#include "render/clean.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testutil/testutil.h"

namespace render {
namespace {

namespace fs = std::filesystem;

// Every path below root, relative to it, in byte order; folders end in "/".
std::vector<std::string> Tree(const std::string& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(e.path(), root).string();
    out.push_back(e.is_directory() && !e.is_symlink() ? rel + "/" : rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

void Touch(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  testutil::WriteFile(path, "x");
}

TEST(Clean, RemovesWhatNoItemProduces) {
  testutil::ScratchDir dir;
  const std::string dest = dir / "www";
  const stor::Time mod = stor::Time::FromUnix(1'700'000'000);
  std::vector<stor::item::ItemPtr> items;
  items.push_back(std::make_unique<stor::item::File>(stor::ID("FILEFILEFILEFIL"), mod, "/robots.txt"));
  items.push_back(std::make_unique<stor::item::Post>(stor::ID("POSTPOSTPOSTPOS"), mod, "/about", "About"));
  items.push_back(std::make_unique<stor::item::Img>(stor::ID("PICTPICTPICTPIC"), mod, "image/webp", false, 300, 300));

  for (const char* kept : {"theme.css", "theme.js", "-/index.html", "robots.txt", "about/index.html",
                           "-/POSTPOSTPOSTPOS/index.html", "-/PICTPICTPICTPIC-sml.webp"}) {
    Touch(dest + "/" + kept);
  }
  for (const char* gone : {"handmade.txt", "about/stray.txt", "-/DELETEDDELETED/index.html", "deep/a/b/c.txt",
                           ".tmp-AbC123", "-/.tmp-xyz"}) {
    Touch(dest + "/" + gone);
  }
  fs::create_directories(dest + "/empty");
  // Links out of the destination: removed themselves, their targets untouched.
  Touch(dir / "outside/secret.txt");
  fs::create_directory_symlink(dir / "outside", dest + "/linked");
  fs::create_symlink(dir / "outside/secret.txt", dest + "/-/PICTPICTPICTPIC-teaser.webp");

  ASSERT_TRUE(RemoveUnkept(dest, KeepSet(dest, items)));
  EXPECT_EQ(Tree(dest), (std::vector<std::string>{
                            "-/",
                            "-/PICTPICTPICTPIC-sml.webp",
                            "-/POSTPOSTPOSTPOS/",
                            "-/POSTPOSTPOSTPOS/index.html",
                            "-/index.html",
                            "about/",
                            "about/index.html",
                            "robots.txt",
                            "theme.css",
                            "theme.js",
                        }));
  EXPECT_EQ(testutil::ReadFile(dir / "outside/secret.txt"), "x");
}

// The owner may point the destination at the database's own folder or one
// above it: a full pass then must not take the database, its companions,
// its backups or the temporary directory with it.
TEST(Clean, NeverRemovesTheDatabaseItsBackupsOrTheTemporaryDirectory) {
  struct Case {
    const char* name;
    const char* dest;  // below the scratch folder; "" for the folder itself
    const char* db;    // the database, below the scratch folder
    const char* tmp;   // the temporary directory, below the scratch folder
  } cases[] = {
      {"database beside the destination", "www", "site.db", "tmp"},
      {"destination is the database's folder", "", "site.db", "tmp"},
      {"destination above the database's folder", "", "data/site.db", "data/tmp"},
  };
  const std::vector<std::string> guarded_suffixes = {"", "-wal", "-shm", "-journal"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::ScratchDir dir;
    const std::string dest = *c.dest ? dir / c.dest : dir.path();
    const std::string db = dir / c.db;
    const std::string tmp = dir / c.tmp;
    for (const auto& suffix : guarded_suffixes) Touch(db + suffix);
    const std::string backup = (fs::path(db).parent_path() / "backup-2026-12-01T10:00:00.db").string();
    Touch(backup);
    Touch(tmp + "/upload-spool");
    Touch(dest + "/stray.txt");
    Touch(fs::path(db).parent_path() / "notes.txt");

    ASSERT_TRUE(RemoveUnkept(dest, KeepSet(dest, {}), Guarded(db, tmp)));
    for (const auto& suffix : guarded_suffixes) EXPECT_TRUE(fs::exists(db + suffix)) << db + suffix;
    EXPECT_TRUE(fs::exists(backup));
    EXPECT_TRUE(fs::exists(tmp + "/upload-spool"));
    EXPECT_FALSE(fs::exists(dest + "/stray.txt"));
    // What else lies beside the database goes when it is inside the destination.
    EXPECT_EQ(fs::exists(fs::path(db).parent_path() / "notes.txt"), std::string(c.dest) == "www");
  }
}

TEST(Clean, KeepSetOfARelativeDestination) {
  const stor::Time mod = stor::Time::FromUnix(1'700'000'000);
  std::vector<stor::item::ItemPtr> items;
  items.push_back(std::make_unique<stor::item::File>(stor::ID("FILEFILEFILEFIL"), mod, "/a/c.txt"));
  for (const char* dest : {".", "out"}) {
    const std::string prefix = std::string(dest) == "." ? "" : std::string(dest) + "/";
    auto keep = KeepSet(dest, items);
    EXPECT_TRUE(keep.contains(prefix + "a/c.txt")) << dest;
    EXPECT_TRUE(keep.contains(prefix + "a")) << dest;
    EXPECT_TRUE(keep.contains(dest)) << dest;
  }
}

}  // namespace
}  // namespace render
