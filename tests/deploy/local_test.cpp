// Deploys to a plain local folder, the simplest rclone remote.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "deploy/deploy.h"
#include "deploy/fixture.h"
#include "deploy/manifest.h"
#include "testutil/testutil.h"

namespace {

using deploytest::Files;
using deploytest::MustDeploy;
using deploytest::Put;
using Paths = std::vector<std::string>;

// Each test gets its own scratch folder with a small site and a remote path beside it. SetUp
// creates the site folder but not the remote, so a first deploy starts with nothing there.
class DeployLocal : public ::testing::Test {
 protected:
  void SetUp() override {
    deploytest::IsolateRclone(scratch_);
    std::filesystem::create_directories(site_);
    Put(site_, "index.html", "<img src=/img/a.webp>");
    Put(site_, "img/a.webp", "picture a");
    Put(site_, "p/1/index.html", "post one");
    Put(site_, "-/F.rss", "feed");
    Put(site_, "theme.css", "css");
    // This sixth file must stay behind: the tests erase it from the site's hashes before comparing
    // them with the remote, and an unchanged site counts 5 files, not 6.
    Put(site_, ".plinthwick-manifest", "the passes' own list");
  }

  // Takes a copy, so the summary keeps its own order and the comparisons do not depend on the
  // order of sending.
  Paths Sorted(Paths p) {
    std::sort(p.begin(), p.end());
    return p;
  }

  // Must stay the first member: members are initialised in order of declaration, and the paths and
  // target below are built from it.
  testutil::ScratchDir scratch_;
  std::string site_ = scratch_ / "www";
  std::string remote_ = scratch_ / "remote";
  deploy::Target target_{.remote = remote_, .replace_foreign = false, .extra_args = {}};
};

TEST_F(DeployLocal, FirstDeployCopiesTheSiteAndListsIt) {
  const auto summary = MustDeploy(site_, target_);
  auto site = Files(site_);
  site.erase(".plinthwick-manifest");
  EXPECT_EQ(Files(remote_), site);
  EXPECT_EQ(Sorted(summary.sent), (Paths{"-/F.rss", "img/a.webp", "index.html", "p/1/index.html", "theme.css"}));
  EXPECT_GT(summary.bytes_sent, 0u);
  auto list = deploy::Parse(testutil::ReadFile(remote_ + "/.plinthwick-deploy"));
  ASSERT_TRUE(list) << list.error().text();
  // Equality with the site's hashes also means that a finished deploy leaves no entry with an
  // empty hash.
  EXPECT_EQ(*list, site);
}

TEST_F(DeployLocal, LaterDeploysSendOnlyWhatChangedAndDeleteOnlyTheirOwn) {
  MustDeploy(site_, target_);
  const auto again = MustDeploy(site_, target_);
  EXPECT_TRUE(again.sent.empty());
  EXPECT_EQ(again.bytes_sent, 0u);
  EXPECT_EQ(again.unchanged, 5u);

  Put(site_, "p/1/index.html", "post one, edited");
  Put(site_, "img/b.webp", "picture b");
  std::filesystem::remove(site_ + "/-/F.rss");
  // The same bytes written anew (a restart's full pass) are not sent.
  Put(site_, "theme.css", "css");
  const auto changed = MustDeploy(site_, target_);
  EXPECT_EQ(Sorted(changed.sent), (Paths{"img/b.webp", "p/1/index.html"}));
  // The feed may go because the first deploy listed it.
  EXPECT_EQ(changed.deleted, (Paths{"-/F.rss"}));
  auto site = Files(site_);
  site.erase(".plinthwick-manifest");
  EXPECT_EQ(Files(remote_), site);
}

TEST_F(DeployLocal, FilesNoDeploySentSurvive) {
  Put(remote_, ".github/workflows/ci.yml", "theirs");
  Put(remote_, ".well-known/security.txt", "theirs");
  // This path is also in the site, but the remote holds it before any deploy has listed it, so the
  // first deploy must leave it alone.
  Put(remote_, "img/a.webp", "a picture put there by hand");
  MustDeploy(site_, target_);
  // With the path gone from the site, a deploy that had wrongly listed it would now delete the
  // remote's file.
  std::filesystem::remove(site_ + "/img/a.webp");
  const auto summary = MustDeploy(site_, target_);
  EXPECT_TRUE(summary.deleted.empty());
  EXPECT_EQ(testutil::ReadFile(remote_ + "/.github/workflows/ci.yml"), "theirs");
  EXPECT_EQ(testutil::ReadFile(remote_ + "/.well-known/security.txt"), "theirs");
  EXPECT_EQ(testutil::ReadFile(remote_ + "/img/a.webp"), "a picture put there by hand");

  // Told to, a deploy takes such a path over, and owns it from then on.
  Put(site_, "img/a.webp", "picture a");
  deploy::Target take = target_;
  take.replace_foreign = true;
  const auto taken = MustDeploy(site_, take);
  // The other four files were sent by the first deploy and have not changed, so only the path
  // taken over travels.
  EXPECT_EQ(taken.sent, (Paths{"img/a.webp"}));
  EXPECT_EQ(testutil::ReadFile(remote_ + "/img/a.webp"), "picture a");
}

TEST_F(DeployLocal, AnInterruptedDeployIsFinishedWithoutSendingWholeFilesAgain) {
  // The letters repeat after 26 files, so img/0.webp and img/26.webp hold the same bytes and only
  // their paths tell them apart.
  for (int i = 0; i < 40; ++i) Put(site_, "img/" + std::to_string(i) + ".webp", std::string(200000, 'a' + i % 26));
  util::Context ctx;
  // Cancels from inside the progress callback once five files are done, which leaves most of the
  // 45 deployable files unsent.
  auto cut = deploy::Deploy(ctx, site_, target_, {}, [&](const deploy::Progress& p) {
    if (p.files_done >= 5) ctx.Cancel();
  });
  ASSERT_FALSE(cut);
  EXPECT_TRUE(util::Is(cut.error(), util::ErrCanceled)) << cut.error().text();

  // What arrived whole must not travel again.
  const auto before = Files(remote_);
  auto site = Files(site_);
  site.erase(".plinthwick-manifest");
  std::set<std::string> whole;
  for (const auto& [path, hash] : before) {
    // A file cut off midway has another hash and a temporary name is not in the site, so neither
    // counts as whole.
    if (site.contains(path) && site.at(path) == hash) whole.insert(path);
  }
  // A lower bound, since more files may finish before the cancel takes effect.
  EXPECT_GE(whole.size(), 5u);
  const auto finished = MustDeploy(site_, target_);
  for (const auto& path : finished.sent) EXPECT_FALSE(whole.contains(path)) << path << " was sent twice";
  EXPECT_EQ(Files(remote_), site);
}

TEST_F(DeployLocal, ADamagedListIsRefusedAndNothingChanges) {
  MustDeploy(site_, target_);
  // The header is right, but the last line has no newline and no closing count follows, hence "cut
  // short" in the message.
  testutil::WriteFile(remote_ + "/.plinthwick-deploy", "# plinthwick deploy 1\ncut");
  // Gives the deploy something to send, so going ahead despite the damage would show in the
  // comparison below.
  Put(site_, "p/1/index.html", "changed");
  const auto before = Files(remote_);
  auto done = deploy::Deploy(util::Context(), site_, target_, {}, {});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().text(), "deploy to " + remote_ +
                                     " failed: the list of deployed files on the remote is damaged: cut short");
  EXPECT_EQ(Files(remote_), before);
}

}  // namespace
