// -deploy through the real program: published and deployed as the
// database's owner, interrupted by SIGKILL at random moments and finished by
// the next run, and a failure that says why.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "cmd/program_fixture.h"
#include "deploy/sitefiles.h"
#include "img/codec.h"
#include "stor/db.h"
#include "stor/post/post.h"
#include "testutil/db.h"
#include "testutil/images.h"
#include "testutil/testutil.h"
#include "util/context.h"
#include "util/reader.h"

namespace {

namespace fs = std::filesystem;
using namespace cmdtest;
using Hashes = std::map<std::string, std::string>;

Hashes Files(const std::string& dir) {
  auto files = deploy::SiteFiles(dir, {});
  EXPECT_TRUE(files) << files.error().text();
  return files ? *files : Hashes{};
}

// The paths a run run with -v reports sent.
std::set<std::string> Sent(const std::string& output) {
  std::set<std::string> out;
  const std::string marker = "msg=\"deploy sent\" path=";
  for (size_t at = output.find(marker); at != std::string::npos; at = output.find(marker, at + 1)) {
    const size_t from = at + marker.size();
    out.insert(output.substr(from, output.find_first_of(" \n", from) - from));
  }
  return out;
}

class DeployCommand : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped()) return;
    testutil::WriteFile(dir_ / "rclone.conf", "");
    fs::create_directory(dir_ / "tmp");
    GiveToNobody(dir_ / "tmp");
    env_ = {{"PATH", "/usr/bin:/bin"}, {"RCLONE_CONFIG", dir_ / "rclone.conf"}, {"TMPDIR", dir_ / "tmp"}};
  }

  // A remote folder the database's owner may write.
  std::string Remote(const std::string& name) {
    const std::string path = dir_ / name;
    fs::create_directory(path);
    GiveToNobody(path);
    return path;
  }

  std::map<std::string, std::string> env_;
};

TEST_F(DeployCommand, PublishesAndDeploysAsTheDatabaseOwner) {
  testutil::WriteFile(site_ + "/website.db", "");
  GiveToNobody(site_);
  GiveToNobody(site_ + "/website.db");
  const std::string remote = Remote("remote");

  auto first = AsRoot({"-db", "website.db", "-deploy", remote}, env_);
  ASSERT_EQ(first.status, 0) << first.output;
  EXPECT_NE(first.output.find("deploy successful"), std::string::npos) << first.output;
  auto www = Files(site_ + "/www");
  ASSERT_FALSE(www.empty());
  EXPECT_EQ(Files(remote), www);
  struct stat st {};
  ASSERT_EQ(::stat((remote + "/.plinthwick-deploy").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, nobody_.uid) << "the deploy ran as the database's owner";

  // A restart with nothing saved sends nothing.
  auto again = AsRoot({"-db", "website.db", "-deploy", remote}, env_);
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_NE(again.output.find("sent=0 "), std::string::npos) << again.output;
}

TEST_F(DeployCommand, AFailedDeploySaysWhyAndEndsWithStatusOne) {
  testutil::WriteFile(site_ + "/website.db", "");
  GiveToNobody(site_);
  GiveToNobody(site_ + "/website.db");
  auto run = AsNobody({"-db", "website.db", "-deploy", "nosuch:site"}, site_, env_);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("deploy to nosuch:site failed: "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("didn't find section in config file"), std::string::npos) << run.output;
}

TEST_F(DeployCommand, KilledAtRandomMomentsThenFinishedEqualsACleanDeploy) {
  {
    testutil::LogCapture quiet;
    auto db = testutil::MigratedDB(dir_, "site/website.db");
    auto tx = db->Begin();
    ASSERT_TRUE(tx);
    for (int i = 0; i < 6; ++i) {
      stor::post::Post p;
      p.ID = stor::NewID();
      p.Name = "Picture " + std::to_string(i);
      p.Body = "A *photo*, number " + std::to_string(i) + ".";
      p.Pub = stor::NullTime{stor::Time::FromUnix(stor::Time::Now().Unix() - 3600 * (i + 1)), true};
      util::Context ctx;
      util::MemReader r(testutil::SaveAs(testutil::Photo(1600, 1200), ".jpg"));
      ASSERT_TRUE(p.Img.ImgInput(ctx, "image/jpeg", r));
      ASSERT_TRUE(p.Save(*tx));
    }
    ASSERT_TRUE(tx->Commit());
  }
  GiveToNobody(site_);
  GiveToNobody(site_ + "/website.db");

  // The clean deploy to compare with, and how long a whole run takes.
  const std::string clean = Remote("clean");
  const auto started = std::chrono::steady_clock::now();
  auto whole = AsRoot({"-db", "website.db", "-deploy", clean}, env_);
  ASSERT_EQ(whole.status, 0) << whole.output;
  const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);

  const std::string remote = Remote("remote");
  std::mt19937 rng(20261217);
  std::uniform_int_distribution<long> at(0, span.count());
  for (int kill = 0; kill < 10; ++kill) {
    const long ms = at(rng);
    auto cut = AsRoot({"-db", "website.db", "-deploy", remote}, env_, [&](pid_t pid) {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      ::kill(pid, SIGKILL);
    });
    SCOPED_TRACE("killed after " + std::to_string(ms) + " ms");
  }

  const Hashes www = Files(site_ + "/www");
  std::set<std::string> arrived;
  for (const auto& [path, hash] : Files(remote)) {
    if (www.contains(path) && www.at(path) == hash) arrived.insert(path);
  }
  auto last = AsRoot({"-v", "-db", "website.db", "-deploy", remote}, env_);
  ASSERT_EQ(last.status, 0) << last.output;
  for (const auto& path : Sent(last.output)) EXPECT_FALSE(arrived.contains(path)) << path << " was sent twice";
  EXPECT_EQ(Files(remote), Files(clean));
  EXPECT_EQ(Files(remote), www);
}

}  // namespace
