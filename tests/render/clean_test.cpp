// The cleaning step and its manifest on folders made by hand: what earlier
// passes wrote and the site no longer produces goes, and nothing else.
#include "render/clean.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "render/manifest.h"
#include "render/output.h"
#include "testutil/testutil.h"

namespace render {
namespace {

namespace fs = std::filesystem;

// Every path below root, relative to it, in byte order; folders end in "/".
std::vector<std::string> Tree(const std::string& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = e.path().lexically_relative(root).string();
    out.push_back(e.is_directory() && !e.is_symlink() ? rel + "/" : rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

void Touch(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  testutil::WriteFile(path, "x");
}

const stor::Time kMod = stor::Time::FromUnix(1'700'000'000);

// The items of a small site: a plain file, a post with its own link and a
// picture.
std::vector<stor::item::ItemPtr> Site() {
  std::vector<stor::item::ItemPtr> items;
  items.push_back(std::make_unique<stor::item::File>(stor::ID("FILEFILEFILEFIL"), kMod, "/robots.txt"));
  items.push_back(std::make_unique<stor::item::Post>(stor::ID("POSTPOSTPOSTPOS"), kMod, "/about", "About"));
  items.push_back(std::make_unique<stor::item::Img>(stor::ID("PICTPICTPICTPIC"), kMod, "image/webp", false, 300, 300));
  return items;
}

// What an earlier pass wrote: each file is made and noted before it is
// written, as the renderer does.
void Publish(Manifest& m, const std::string& dest, const std::vector<std::string>& files) {
  for (const auto& f : files) {
    m.Note(dest + "/" + f);
    Touch(dest + "/" + f);
  }
}

TEST(Clean, RemovesOnlyWhatEarlierPassesWroteAndTheSiteNoLongerProduces) {
  testutil::ScratchDir dir;
  const std::string dest = dir / "www";
  // The destination had content of its own before it was chosen.
  for (const char* foreign : {"canary.txt", "otherapp/important.dat", "-/notes.txt"}) Touch(dest + "/" + foreign);
  fs::create_directories(dest + "/empty-before");

  Manifest m;
  m.Begin(dest);
  Publish(m, dest,
          {"theme.css", "theme.js", "-/index.html", "404.html", "robots.txt", "about/index.html", "-/POSTPOSTPOSTPOS/index.html",
           "-/PICTPICTPICTPIC-sml.webp", "-/DELETEDDELETED/index.html", "-/DELETEDPICTURE-sml.webp",
           "-/KEPTFOLDERKEPT/index.html", "old/deep/page/index.html", "otherapp/ours.txt"});
  // Others put files into folders the passes made, and into one of the
  // folders of a deleted post.
  for (const char* foreign : {"-/POSTPOSTPOSTPOS/comment.txt", "-/KEPTFOLDERKEPT/draft.txt"}) {
    Touch(dest + "/" + foreign);
  }

  ASSERT_TRUE(RemoveStale(dest, m, KeepSet(dest, Site())));
  EXPECT_EQ(Tree(dest), (std::vector<std::string>{
                            "-/",
                            "-/KEPTFOLDERKEPT/",
                            "-/KEPTFOLDERKEPT/draft.txt",
                            "-/PICTPICTPICTPIC-sml.webp",
                            "-/POSTPOSTPOSTPOS/",
                            "-/POSTPOSTPOSTPOS/comment.txt",
                            "-/POSTPOSTPOSTPOS/index.html",
                            "-/index.html",
                            "-/notes.txt",
                            "404.html",
                            "about/",
                            "about/index.html",
                            "canary.txt",
                            "empty-before/",
                            "otherapp/",
                            "otherapp/important.dat",
                            "robots.txt",
                            "theme.css",
                            "theme.js",
                        }));
  // What is gone is off the list; the folder that others still use stays
  // on it, and goes once they took their file.
  EXPECT_FALSE(m.Paths().contains("-/DELETEDDELETED"));
  EXPECT_FALSE(m.Paths().contains("old"));
  EXPECT_FALSE(m.Paths().contains("otherapp")) << "a folder that was there before is never listed";
  EXPECT_TRUE(m.Paths().contains("-/KEPTFOLDERKEPT"));
  fs::remove(dest + "/-/KEPTFOLDERKEPT/draft.txt");
  ASSERT_TRUE(RemoveStale(dest, m, KeepSet(dest, Site())));
  EXPECT_FALSE(fs::exists(dest + "/-/KEPTFOLDERKEPT"));
  EXPECT_FALSE(m.Paths().contains("-/KEPTFOLDERKEPT"));
}

TEST(Clean, TheManifestSurvivesInTheDestination) {
  testutil::ScratchDir dir;
  const std::string dest = dir / "www";
  const std::string name = std::string(kManifestName);
  {
    Manifest m;
    m.Begin(dest);
    Publish(m, dest, {"a/b/c.txt", "odd\nname\\with breaks.txt", "theme.css"});
    ASSERT_TRUE(m.Save());
  }
  struct stat st {};
  ASSERT_EQ(::stat((dest + "/" + name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  for (const auto& e : fs::directory_iterator(dest)) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".tmp-")) << e.path();
  }

  Manifest again;
  again.Begin(dest);
  EXPECT_EQ(again.Paths(), (std::set<std::string>{"a", "a/b", "a/b/c.txt", "odd\nname\\with breaks.txt", "theme.css"}));
  // Another destination brings its own list; the first one's is read again
  // when the destination comes back.
  again.Begin(dir / "elsewhere");
  EXPECT_TRUE(again.Paths().empty());
  again.Begin(dest);
  EXPECT_EQ(again.Paths().size(), 5u);
  EXPECT_TRUE(again.Save()) << "nothing changed: nothing to write";
}

// The list is read from the destination, where others can write: whatever
// it says, no removal leaves the destination, follows a link, or takes what
// the list does not name.
TEST(Clean, AHostileManifestCannotLeadOutOfTheDestination) {
  struct Case {
    const char* name;
    std::string text;  // the file's content
    std::vector<std::string> gone;
  };
  const std::string header = "# Plinthwick: paths its publishing passes wrote into this folder\n";
  const std::vector<Case> cases = {
      {"climbing and absolute entries", header + "../outside/secret.txt\n/etc/hostname\na/../../outside/secret.txt\n"
                                                 "./ours.txt\nours.txt\n",
       {"ours.txt"}},
      {"an entry through a link", header + "link/secret.txt\n", {}},
      {"bad escapes and empty lines", header + "\n\\x\nbad\\\nours.txt\\n\nours.txt\n", {"ours.txt"}},
      {"no header", "ours.txt\n", {}},
      {"the list itself", header + std::string(kManifestName) + "\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::ScratchDir dir;
    const std::string dest = dir / "www";
    Touch(dir / "outside/secret.txt");
    Touch(dest + "/ours.txt");
    fs::create_directory_symlink(dir / "outside", dest + "/link");
    testutil::WriteFile(dest + "/" + std::string(kManifestName), c.text);

    testutil::LogCapture log;
    Manifest m;
    m.Begin(dest);
    ASSERT_TRUE(RemoveStale(dest, m, KeepSet(dest, {})));
    EXPECT_EQ(testutil::ReadFile(dir / "outside/secret.txt"), "x");
    EXPECT_TRUE(fs::exists(dest + "/" + std::string(kManifestName)));
    EXPECT_TRUE(fs::is_symlink(dest + "/link"));
    EXPECT_EQ(fs::exists(dest + "/ours.txt"), c.gone.empty());
    if (c.text.starts_with(header)) continue;
    EXPECT_TRUE(log.Contains("ignoring the list of published paths")) << log.text();
  }

  // A list that is not a regular file is not read.
  testutil::ScratchDir dir;
  const std::string dest = dir / "www";
  fs::create_directories(dest);
  ASSERT_EQ(::mkfifo((dest + "/" + std::string(kManifestName)).c_str(), 0600), 0);
  testutil::LogCapture log;
  Manifest m;
  m.Begin(dest);
  EXPECT_TRUE(m.Paths().empty());
  EXPECT_TRUE(log.Contains("is not a regular file")) << log.text();
}

// A pass killed in the middle of a write leaves its temporary file; the
// next cleaning takes it, wherever the site writes, and takes nothing else
// of a similar name.
TEST(Clean, TemporaryFilesOfUnfinishedWritesAreRemoved) {
  testutil::ScratchDir dir;
  const std::string dest = dir / "www";
  const std::string tmp = std::string(kTmpPrefix);
  Manifest m;
  m.Begin(dest);
  Publish(m, dest, {"theme.css", "-/index.html", "-/DELETEDDELETED/index.html"});
  for (const std::string& left :
       std::vector<std::string>{tmp + "Ab3dE9", "-/" + tmp + "x1Y2z3", "-/DELETEDDELETED/" + tmp + "QQQQQQ"}) {
    Touch(dest + "/" + left);
  }
  for (const std::string& other : std::vector<std::string>{tmp + "short", tmp + "toolong1", tmp + "a-b_c.",
                                                            ".tmp-Ab3dE9", "otherapp/" + tmp + "Ab3dE9"}) {
    Touch(dest + "/" + other);
  }
  fs::create_directories(dest + "/-/" + tmp + "folder");

  ASSERT_TRUE(RemoveStale(dest, m, KeepSet(dest, {})));
  EXPECT_EQ(Tree(dest), (std::vector<std::string>{
                            "-/",
                            "-/" + tmp + "folder/",
                            "-/index.html",
                            ".plinthwick-tmp-a-b_c.",
                            ".plinthwick-tmp-short",
                            ".plinthwick-tmp-toolong1",
                            ".tmp-Ab3dE9",
                            "otherapp/",
                            "otherapp/" + tmp + "Ab3dE9",
                            "theme.css",
                        }));
}

// A link where the site writes next would lead its writes out of the
// destination: it goes (its target stays). Links elsewhere are not ours.
TEST(Clean, LinksWhereTheSiteWritesAreRemoved) {
  testutil::ScratchDir dir;
  const std::string dest = dir / "www";
  Touch(dir / "outside/secret.txt");
  fs::create_directories(dest);
  fs::create_directory_symlink(dir / "outside", dest + "/-");
  fs::create_directory_symlink(dir / "outside", dest + "/about");
  fs::create_symlink(dir / "outside/secret.txt", dest + "/robots.txt");
  fs::create_directory_symlink(dir / "outside", dest + "/someone-elses-link");

  Manifest m;
  m.Begin(dest);
  ASSERT_TRUE(RemoveStale(dest, m, KeepSet(dest, Site())));
  EXPECT_EQ(Tree(dest), (std::vector<std::string>{"someone-elses-link"}));
  EXPECT_EQ(Tree(dir / "outside"), (std::vector<std::string>{"secret.txt"}));
}

// The owner may point the destination at the database's own folder or one
// above it: a full pass then must not take the database, its companions,
// its backups or the temporary directory with it, even when the list names
// them (a plain file published as "site.db", say).
TEST(Clean, NeverRemovesTheDatabaseItsBackupsOrTheTemporaryDirectory) {
  struct Case {
    const char* name;
    const char* dest;  // below the scratch folder; "" for the folder itself
    const char* db;    // the database, below the scratch folder
    const char* tmp;   // the temporary directory, below the scratch folder
  } cases[] = {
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
    const std::string backup = (fs::path(db).parent_path() / "backup-2026-12-01T10:00:00.db").string();

    Manifest m;
    m.Begin(dest);
    std::vector<std::string> listed = {"stray.txt", fs::relative(backup, dest).string(),
                                       fs::relative(tmp, dest).string()};
    for (const auto& suffix : guarded_suffixes) listed.push_back(fs::relative(db + suffix, dest).string());
    Publish(m, dest, listed);
    fs::remove(tmp);
    Touch(tmp + "/upload-spool");
    fs::remove(tmp + "/upload-spool");  // an empty temporary directory

    ASSERT_TRUE(RemoveStale(dest, m, KeepSet(dest, {}), Guarded(db, tmp)));
    for (const auto& suffix : guarded_suffixes) EXPECT_TRUE(fs::exists(db + suffix)) << db + suffix;
    EXPECT_TRUE(fs::exists(backup));
    EXPECT_TRUE(fs::is_directory(tmp));
    EXPECT_FALSE(fs::exists(dest + "/stray.txt"));
  }
}

TEST(Clean, KeepSetOfARelativeDestination) {
  std::vector<stor::item::ItemPtr> items;
  items.push_back(std::make_unique<stor::item::File>(stor::ID("FILEFILEFILEFIL"), kMod, "/a/c.txt"));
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
