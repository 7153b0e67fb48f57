#include "render/samesecond.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "testutil/testutil.h"

namespace render {
namespace {

// The file's time in whole seconds.
std::int64_t FileSecond(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mtim.tv_sec;
}

void SetSecond(const std::string& path, std::int64_t sec) {
  const struct timespec t[2] = {{sec, 500'000'000}, {sec, 500'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
}

// The item changed an hour ago; its output was written in that same second
// or later, and is noted (maybe only once the clock has moved on, as under
// load) or forgotten again before the clean stop.
TEST(SameSecond, AtAStopMovesOnlyOutputsOfTheirItemsOwnSecond) {
  testutil::ScratchDir dir;
  const std::int64_t mod = stor::Time::Now().Unix() - 3600;
  struct Case {
    const char* name;
    std::int64_t written;  // the output's time
    bool forgotten;
    bool moved;
  } cases[] = {
      {"in its item's second", mod, false, true},
      {"a second later", mod + 1, false, false},
      {"forgotten again", mod, true, false},
  };
  SameSecond same;
  for (const auto& c : cases) {
    const std::string path = dir / c.name;
    testutil::WriteFile(path, "x");
    SetSecond(path, c.written);
    same.Written(path, stor::Time::FromUnix(mod, 250'000'000));
    if (c.forgotten) same.Forget(path);
  }
  same.MarkCurrent();
  for (const auto& c : cases) {
    const std::int64_t now = FileSecond(dir / c.name);
    if (c.moved) {
      EXPECT_GT(now, mod) << c.name;
    } else {
      EXPECT_EQ(now, c.written) << c.name;
    }
  }
}

// A stop just after a second began, for an item of the second before: the
// file system's own clock is a tick behind and would stamp that second.
TEST(SameSecond, AStopJustAfterTheItemsSecondStampsALaterOne) {
  testutil::ScratchDir dir;
  const std::string path = dir / "variant";
  testutil::WriteFile(path, "x");
  SameSecond same;
  const std::int64_t mod = stor::Time::Now().Unix();
  SetSecond(path, mod);
  same.Written(path, stor::Time::FromUnix(mod));
  while (stor::Time::Now().Unix() == mod) {
  }
  same.MarkCurrent();
  EXPECT_GT(FileSecond(path), mod);
}

}  // namespace
}  // namespace render
