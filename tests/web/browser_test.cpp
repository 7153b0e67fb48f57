// The feed, file and watermark pages driven by Chromium as a person uses
// them: the page scripts and the forms as the browser sends them.
#include <filesystem>

#include "stor/feed/feed.h"
#include "stor/file/file.h"
#include "stor/water/water.h"
#include "testutil/images.h"
#include "testutil/testutil.h"
#include "web/fixture.h"

namespace web {
namespace {

namespace fs = std::filesystem;

// Adds nothing to ConsoleTest but gives these tests a suite name of their own.
class SectionsBrowserTest : public ConsoleTest {};

TEST_F(SectionsBrowserTest, FilesWatermarksFeeds) {
  // A machine without the browser skips the test instead of failing it.
  if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "no Chromium";
  testutil::LogCapture quiet;
  Start();
  const std::string png = dir_ / "logo.png";
  // The picture has to exist before the script runs, as the script is given its path.
  testutil::WriteFile(png, testutil::SaveAs(testutil::Photo(200, 100, 4), ".png"));
  const std::string modules = fs::path(PLINTHWICK_BIN).parent_path() / "node_modules";
  const std::string script = std::string(PLINTHWICK_SOURCE_DIR) + "/tests/web/browser/sections.cjs";
  const char* path = std::getenv("PATH");
  // The browser work happens in a separate Node process, which gets the modules folder, the
  // server's address and the picture as arguments. HOME points to the scratch directory, so files
  // kept under the home folder land there.
  auto run = testutil::RunProgram({"/usr/bin/node", script, modules, Origin(), png}, dir_.path(),
                                  {{"PATH", path ? path : "/usr/bin:/bin"}, {"HOME", dir_.path()}});
  // The checks below depend on what the script did, so a failure ends the test here and prints its
  // output.
  ASSERT_EQ(run.status, 0) << run.output;

  // From here on the database is read directly, to check what the forms stored rather than what a
  // page shows.
  auto files = stor::file::FetchList(*db_);
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ(files->front().Link, "/docs/hello.txt");
  auto waters = stor::water::FetchList(*db_);
  ASSERT_TRUE(waters);
  ASSERT_EQ(waters->size(), 1u);
  EXPECT_EQ(waters->front().Name, "logo");
  // Scale is read through WaterConf, so its presence is asserted first.
  ASSERT_TRUE(waters->front().Img.WaterConf);
  EXPECT_EQ(waters->front().Img.WaterConf->Scale, 50);
  auto feeds = stor::feed::FetchList(*db_);
  ASSERT_TRUE(feeds);
  ASSERT_EQ(feeds->size(), 1u);
  EXPECT_EQ(feeds->front().Name, "Sketches");
  EXPECT_EQ(feeds->front().Desc, "Pencil *studies*.");
  EXPECT_EQ(feeds->front().RSSLim, 30);
}

}  // namespace
}  // namespace web
