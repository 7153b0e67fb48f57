/*
 * Checks that a rendered file appears at its path only once it is complete, and that an abandoned
 * or failed output leaves the earlier content and no temporary file. The tests call Create, Write
 * and Commit in that order, or WriteOutput in one step, and then list the directory to find
 * leftovers. The last test sets file times by hand to fix when an existing output counts as newer
 * than its item.
 */
#include "render/output.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "render/uptodate.h"
#include "testutil/testutil.h"

namespace render {
namespace {

namespace fs = std::filesystem;

// Names in dir, so a test sees every temporary file left behind.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Masks off the file type and keeps the nine permission bits, so the result compares directly with
// an octal mode such as 0640.
unsigned Mode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST(OutputFile, CommitPublishesTheWholeFileWithItsModes) {
  testutil::ScratchDir dir;
  // The umask belongs to the whole process, so it is pinned for the expected modes and put back
  // after the commit. Under 022 a file asked for with 0666 would end as 0644 and a folder with
  // 0777 as 0755.
  const mode_t saved = ::umask(022);
  const std::string path = dir / "a/b/page.html";
  auto out = OutputFile::Create(path);
  ASSERT_TRUE(out) << out.error().text();
  ASSERT_TRUE(out->Write("<p>one</p>"));
  ASSERT_TRUE(out->Write("<p>two</p>"));
  EXPECT_FALSE(fs::exists(path)) << "visible before it is complete";
  ASSERT_TRUE(out->Commit());
  ::umask(saved);

  EXPECT_EQ(testutil::ReadFile(path), "<p>one</p><p>two</p>");
  EXPECT_EQ(Names(dir / "a/b"), std::vector<std::string>{"page.html"});
  EXPECT_EQ(Mode(path), 0640u);
  EXPECT_EQ(Mode(dir / "a"), 0750u);
  EXPECT_EQ(Mode(dir / "a/b"), 0750u);
}

TEST(OutputFile, AnAbandonedOutputLeavesThePreviousFile) {
  testutil::ScratchDir dir;
  const std::string path = dir / "feed.rss";
  testutil::WriteFile(path, "old");
  {
    // No Commit follows: the end of this block destroys out with half the content written.
    auto out = OutputFile::Create(path);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->Write("half of the new"));
  }
  EXPECT_EQ(testutil::ReadFile(path), "old");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"feed.rss"});
}

// Messages are compared by their start, since the system's own wording follows. In case 2 the
// length 10 keeps the bytes after the NUL, which a plain literal would lose. In case 4 only the
// rename can fail, because the target's parent folder exists.
TEST(OutputFile, Failures) {
  testutil::ScratchDir dir;
  testutil::WriteFile(dir / "file", "x");
  struct Case {
    const char* name;
    std::string path;
    std::string want;  // start of the message
  } cases[] = {
      {"1 folder is a file", dir / "file/sub/x.html", "problem making directory " + dir / "file/sub" + ": mkdir "},
      {"2 NUL byte", dir / std::string("a\0/../../x", 10), "problem opening file "},
      {"3 longer than the system takes", dir / std::string(5000, 'a'), "problem opening file "},
      {"4 target is a folder", dir.path(), "rename "},
  };
  for (const auto& c : cases) {
    util::Status st = WriteOutput(c.path, "x");
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.error().text().substr(0, c.want.size()), c.want) << c.name << ": " << st.error().text();
  }
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"file"}) << "no temporary file stays";
  EXPECT_FALSE(fs::exists(dir / "a")) << "nothing is made for a path with a NUL byte";
}

// Item times have whole seconds; file times have nanoseconds. An output
// written in the second its item changed may be older than the change.
TEST(UpToDate, ComparesWholeSecondsStrictly) {
  testutil::ScratchDir dir;
  const std::string path = dir / "x.webp";
  const std::int64_t mod = 1'700'000'000;
  EXPECT_FALSE(UpToDate(path, stor::Time::FromUnix(mod))) << "missing";
  testutil::WriteFile(path, "x");
  struct Case {
    std::int64_t secs;
    long nsec;
    bool want;
  } cases[] = {
      {mod - 1, 999'999'999, false},
      {mod, 0, false},
      {mod, 500'000'000, false},  // same second: the item may have changed after the write
      {mod + 1, 0, true},
  };
  for (const auto& c : cases) {
    // The first entry is the access time and the second the modification time; both are set alike.
    const struct timespec times[2] = {{c.secs, c.nsec}, {c.secs, c.nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(UpToDate(path, stor::Time::FromUnix(mod)), c.want) << c.secs - mod << "s " << c.nsec << "ns";
  }
}

}  // namespace
}  // namespace render
