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
#include "deploy/states.h"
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

// Runs the program with -deploy against plain local folders as remotes and compares the files that
// arrive with the published folder by their hashes. Each test first prepares website.db in the
// site folder, hands it to the unprivileged user, and only then starts the program, which works as
// the database's owner. Files gives the hashes of a folder, and Sent reads from a run's log what
// it transferred, which shows whether work was repeated.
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
    // The path ends at the first space or newline: "path=a/b.html size=3" gives a/b.html. If
    // neither follows, the length is huge and substr stops at the end of the output.
    out.insert(output.substr(from, output.find_first_of(" \n", from) - from));
  }
  return out;
}

// Gives each run the same fixed environment: a search path, an rclone configuration of the test's
// own and a temporary directory that the unprivileged user may write.
class DeployCommand : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // A skip in the base class only returns from its own SetUp, so it has to be checked before the
    // setup goes on.
    if (IsSkipped()) return;
    // Empty, so no named remote exists whatever the machine's own configuration holds; the failure
    // test relies on this.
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
  // An empty file is a valid SQLite database without tables, so this run also has to set up the
  // site's content.
  testutil::WriteFile(site_ + "/website.db", "");
  GiveToNobody(site_);
  GiveToNobody(site_ + "/website.db");
  const std::string remote = Remote("remote");

  auto first = AsRoot({"-db", "website.db", "-deploy", remote}, env_);
  ASSERT_EQ(first.status, 0) << first.output;
  EXPECT_NE(first.output.find("deploy successful"), std::string::npos) << first.output;
  auto www = Files(site_ + "/www");
  // Without this, two empty folders would pass as equal below.
  ASSERT_FALSE(www.empty());
  EXPECT_EQ(Files(remote), www);
  struct stat st {};
  // The owner of a file the deploy wrote itself shows which user it ran as, although the program
  // was started as root.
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
  // The remote nosuch has no section in the empty configuration, so rclone's own reason has to
  // reach the output along with the program's message.
  auto run = AsNobody({"-db", "website.db", "-deploy", "nosuch:site"}, site_, env_);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("deploy to nosuch:site failed: "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("didn't find section in config file"), std::string::npos) << run.output;
}

// Ten runs are cut short against one remote, then a last one must complete it without sending
// again what had already arrived whole.
TEST_F(DeployCommand, KilledAtRandomMomentsThenFinishedEqualsACleanDeploy) {
  {
    // The inner scope closes the database before the files change owner and the program opens
    // them.
    testutil::LogCapture quiet;
    auto db = testutil::MigratedDB(dir_, "site/website.db");
    auto tx = db->Begin();
    ASSERT_TRUE(tx);
    for (int i = 0; i < 6; ++i) {
      stor::post::Post p;
      p.ID = stor::NewID();
      p.Name = "Picture " + std::to_string(i);
      p.Body = "A *photo*, number " + std::to_string(i) + ".";
      // The posts are dated one to six hours back (i = 0 gives 3600 seconds, i = 5 gives 21600),
      // so all of them are already due.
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
  // The fixed seed repeats the same random sequence, but the moments still scale with the measured
  // span: a run of 4000 ms gives kills between 0 and 4000 ms.
  std::mt19937 rng(20261217);
  std::uniform_int_distribution<long> at(0, span.count());
  // The remote is not emptied in between, so each run starts from whatever the killed ones before
  // it left there.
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
    // Only a file with its final content counts as arrived; one that is missing, partial or
    // outdated may rightly be sent again.
    if (www.contains(path) && www.at(path) == hash) arrived.insert(path);
  }
  // Needs -v, since Sent finds its paths in the lines that this option adds.
  auto last = AsRoot({"-v", "-db", "website.db", "-deploy", remote}, env_);
  ASSERT_EQ(last.status, 0) << last.output;
  for (const auto& path : Sent(last.output)) EXPECT_FALSE(arrived.contains(path)) << path << " was sent twice";
  EXPECT_EQ(Files(remote), Files(clean));
  // www was read before the last run, so this also fails if that run changed the published files.
  EXPECT_EQ(Files(remote), www);
}

// Follows three posts through three deploys: a draft, one due tomorrow and a published one. The
// posts left out go from draft and due, to the draft alone, to the draft and the formerly
// published post.
TEST_F(DeployCommand, DraftsAndPostsNotYetDueStayBehindUntilTheyComeDue) {
  deploytest::StatesSite states;
  {
    testutil::LogCapture quiet;
    auto db = testutil::MigratedDB(dir_, "site/website.db");
    // The saved posts are kept outside the block because their ids are needed after the database
    // is closed.
    states = deploytest::SaveStatesSite(*db);
  }
  GiveToNobody(site_);
  GiveToNobody(site_ + "/website.db");
  const std::string remote = Remote("remote");
  // What the remote must hold: the published folder less the passes' own
  // list and the files that name one of ids.
  const auto expected = [&](std::vector<stor::ID> ids) {
    auto www = deploytest::DirFiles(site_ + "/www");
    www.erase(".plinthwick-manifest");
    return deploytest::Digests(deploytest::Without(std::move(www), ids));
  };
  const auto remote_files = [&] {
    // The deploy's own record lies on the remote only and has no counterpart in the published
    // folder.
    auto got = deploytest::DirFiles(remote);
    got.erase(".plinthwick-deploy");
    return deploytest::Digests(std::move(got));
  };

  auto first = AsRoot({"-db", "website.db", "-deploy", remote}, env_);
  ASSERT_EQ(first.status, 0) << first.output;
  // The feed shows the picture of the post due tomorrow, which goes out
  // with the feed's page; that post's own page stays behind.
  const auto www = deploytest::DirFiles(site_ + "/www");
  // An id that matched no file would leave nothing to hold back and make the comparison below
  // prove nothing, so each must remove something.
  for (const auto& id : {states.Draft.ID, states.Draft.Img.ID, states.Due.ID}) {
    EXPECT_NE(deploytest::Without(www, {id}), www) << "the preview has the files of " << id.String();
  }
  EXPECT_EQ(remote_files(), expected({states.Draft.ID, states.Draft.Img.ID, states.Due.ID}));

  // Come due, the post goes out with the next deploy.
  {
    auto db = stor::DB::Open(site_ + "/website.db");
    ASSERT_TRUE(db) << db.error().text();
    // Sixty seconds in the past makes the post due at once, with no waiting for the clock.
    ASSERT_TRUE((*db)->Exec("UPDATE post SET pub = unixepoch() - 60 WHERE id = ?", {states.Due.ID}));
  }
  GiveToNobody(site_ + "/website.db");
  auto due = AsRoot({"-v", "-db", "website.db", "-deploy", remote}, env_);
  ASSERT_EQ(due.status, 0) << due.output;
  // The page's path is built from the post's id, and the log must show that this very run sent it.
  EXPECT_TRUE(Sent(due.output).contains("-/" + states.Due.ID.String() + "/index.html")) << due.output;
  EXPECT_EQ(remote_files(), expected({states.Draft.ID, states.Draft.Img.ID}));

  // Turned back into a draft, a post is taken off the remote (its picture
  // too: the feed now shows the other post's).
  {
    auto db = stor::DB::Open(site_ + "/website.db");
    ASSERT_TRUE(db) << db.error().text();
    // A post without a publication date is a draft, so its files must now disappear from the
    // remote and not merely stop being updated.
    ASSERT_TRUE((*db)->Exec("UPDATE post SET pub = NULL WHERE id = ?", {states.Published.ID}));
  }
  GiveToNobody(site_ + "/website.db");
  auto back = AsRoot({"-db", "website.db", "-deploy", remote}, env_);
  ASSERT_EQ(back.status, 0) << back.output;
  EXPECT_EQ(remote_files(),
            expected({states.Draft.ID, states.Draft.Img.ID, states.Published.ID, states.Published.Img.ID}));
}

}  // namespace
