// The same deploys against every kind of target the tests can start: a
// plain local folder, an SFTP server and an S3 server on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>

#include "deploy/deploy.h"
#include "deploy/fixture.h"
#include "deploy/servers.h"
#include "deploy/manifest.h"
#include "deploy/s3server.h"
#include "deploy/sshd.h"
#include "testutil/testutil.h"

namespace {

using deploytest::Fetch;
using deploytest::FetchFile;
using deploytest::Files;
using deploytest::MustDeploy;
using deploytest::Place;
using deploytest::Put;
using Paths = std::vector<std::string>;

// Runs each deploy test once for each kind of target. SetUp writes a small site, points target_ at
// a place of its own and, for the two server kinds, has the server configure an rclone remote. The
// tests then change the site or the remote, deploy, and read the remote back with Fetch or
// FetchFile, comparing it with hashes of the local files. What a deploy may replace or delete
// depends on the list it keeps on the remote, so most tests need a first deploy before the step
// they check.
enum class Kind { Local, Sftp, S3 };

// googletest appends this to the test's name, as in "/Sftp", and requires it to be unique among
// the parameters and made of letters, digits and underscores.
std::string Name(const ::testing::TestParamInfo<Kind>& info) {
  switch (info.param) {
    case Kind::Local: return "Local";
    case Kind::Sftp: return "Sftp";
    case Kind::S3: return "S3";
  }
  return "";
}

class DeployTarget : public deploytest::ServersSuite<Kind> {
 protected:
  void SetUp() override {
    deploytest::IsolateRclone(scratch_);
    std::filesystem::create_directories(site_);
    Put(site_, "index.html", "<img src=/img/a.webp>");
    Put(site_, "img/a.webp", "picture a");
    Put(site_, "p/1/index.html", "post one");
    Put(site_, "-/F.rss", "feed");
    Put(site_, "theme.css", "css");
    Put(site_, ".plinthwick-manifest", "the passes' own list");
    // Being static, the count goes on from test to test, so one test's files never lie in
    // another's folder on a server: the first to ask gets "site1", the next "site2", whichever
    // server it uses. The local kind needs no number, as scratch_ is new for each test.
    static int n = 0;
    switch (GetParam()) {
      case Kind::Local:
        target_.remote = scratch_ / "remote";
        break;
      case Kind::Sftp:
        // A fatal failure in SetUp keeps the test body from running, so a server that did not
        // start is reported by its own error.
        ASSERT_EQ(sftp_->error(), "");
        sftp_->Configure("sftpt");
        target_.remote = "sftpt:" + sftp_->root() + "/site" + std::to_string(++n);
        break;
      case Kind::S3:
        ASSERT_EQ(s3_->error(), "");
        s3_->Configure("S3T");
        target_.remote = "S3T:site/site" + std::to_string(++n);
        target_.object_storage = true;  // as the console sets it for an S3 target
        break;
    }
  }

  // Takes a copy, so the summary keeps its own order; comparing sorted paths leaves the order of
  // sending open.
  static Paths Sorted(Paths p) {
    std::sort(p.begin(), p.end());
    return p;
  }

  // What the remote should hold after a deploy. The passes' own list lies in the site folder but
  // is not to be sent, so it is taken out here.
  deploytest::FileHashes Site() {
    auto site = Files(site_);
    site.erase(".plinthwick-manifest");
    return site;
  }

  testutil::ScratchDir scratch_;
  std::string site_ = scratch_ / "www";
  deploy::Target target_;
};

TEST_P(DeployTarget, FirstDeployCopiesTheSiteAndListsIt) {
  const auto summary = MustDeploy(site_, target_);
  EXPECT_EQ(Fetch(target_.remote, scratch_), Site());
  // The expected paths are written in byte order to match Sorted: "-" comes before letters, and
  // "img" before "index" because m comes before n.
  EXPECT_EQ(Sorted(summary.sent), (Paths{"-/F.rss", "img/a.webp", "index.html", "p/1/index.html", "theme.css"}));
  EXPECT_GT(summary.bytes_sent, 0u);
  auto list = deploy::Parse(FetchFile(target_.remote, ".plinthwick-deploy", scratch_));
  ASSERT_TRUE(list) << list.error().text();
  // The list must name exactly the files sent, each with the hash of its bytes; later deploys
  // judge by it.
  EXPECT_EQ(*list, Site());
}

TEST_P(DeployTarget, LaterDeploysSendOnlyWhatChangedAndDeleteOnlyTheirOwn) {
  MustDeploy(site_, target_);
  const auto again = MustDeploy(site_, target_);
  EXPECT_TRUE(again.sent.empty());
  EXPECT_EQ(again.bytes_sent, 0u);
  // SetUp writes six files, and the passes' list among them does not count.
  EXPECT_EQ(again.unchanged, 5u);

  Put(site_, "p/1/index.html", "post one, edited");
  // Both texts are 9 bytes long, so a comparison by size would miss this change, while one by time
  // would wrongly send theme.css again below.
  Put(site_, "img/a.webp", "picture A");  // the same size: only the bytes differ
  Put(site_, "img/b.webp", "picture b");
  std::filesystem::remove(site_ + "/-/F.rss");
  Put(site_, "theme.css", "css");  // the same bytes written anew, as after a restart
  const auto changed = MustDeploy(site_, target_);
  EXPECT_EQ(Sorted(changed.sent), (Paths{"img/a.webp", "img/b.webp", "p/1/index.html"}));
  EXPECT_EQ(changed.deleted, (Paths{"-/F.rss"}));
  EXPECT_EQ(Fetch(target_.remote, scratch_), Site());
}

TEST_P(DeployTarget, FilesNoDeploySentSurvive) {
  Place(target_.remote, ".github/workflows/ci.yml", "theirs", scratch_);
  Place(target_.remote, ".well-known/security.txt", "theirs", scratch_);
  // Unlike the two files above, this path is also in the site. It is there before the first
  // deploy, so that deploy must neither overwrite it nor list it as its own.
  Place(target_.remote, "img/a.webp", "a picture put there by hand", scratch_);
  MustDeploy(site_, target_);
  // Gone from the site, the picture would be deleted on the remote if the list claimed it.
  std::filesystem::remove(site_ + "/img/a.webp");
  const auto summary = MustDeploy(site_, target_);
  EXPECT_TRUE(summary.deleted.empty());
  EXPECT_EQ(FetchFile(target_.remote, ".github/workflows/ci.yml", scratch_), "theirs");
  EXPECT_EQ(FetchFile(target_.remote, ".well-known/security.txt", scratch_), "theirs");
  EXPECT_EQ(FetchFile(target_.remote, "img/a.webp", scratch_), "a picture put there by hand");

  // Told to, a deploy takes such a path over, and owns it from then on.
  Put(site_, "img/a.webp", "picture a");
  deploy::Target take = target_;
  take.replace_foreign = true;
  const auto taken = MustDeploy(site_, take);
  // Only the picture travels, since the other files arrived with the first deploy. The workflow
  // file stays because the site has no such path: replace_foreign covers only paths that the site
  // wants to write.
  EXPECT_EQ(taken.sent, (Paths{"img/a.webp"}));
  EXPECT_EQ(FetchFile(target_.remote, "img/a.webp", scratch_), "picture a");
  EXPECT_EQ(FetchFile(target_.remote, ".github/workflows/ci.yml", scratch_), "theirs");
}

TEST_P(DeployTarget, AnInterruptedDeployIsFinishedWithoutSendingWholeFilesAgain) {
  // Forty files of 200000 bytes make 8 MB, so plenty is left to send when the cancel comes after
  // five.
  for (int i = 0; i < 40; ++i) Put(site_, "img/" + std::to_string(i) + ".webp", std::string(200000, 'a' + i % 26));
  util::Context ctx;
  auto cut = deploy::Deploy(ctx, {.dir = site_, .scratch = "", .exclude = {}}, target_, [&](const deploy::Progress& p) {
    if (p.files_done >= 5) ctx.Cancel();
  });
  ASSERT_FALSE(cut);
  EXPECT_TRUE(util::Is(cut.error(), util::ErrCanceled)) << cut.error().text();

  // What arrived whole must not travel again.
  const auto before = Fetch(target_.remote, scratch_);
  const auto site = Site();
  std::set<std::string> whole;
  for (const auto& [path, hash] : before) {
    // A file cut off midway has another hash than the site's and is not counted, so the second
    // deploy may send it again.
    if (site.contains(path) && site.at(path) == hash) whole.insert(path);
  }
  // Matches the threshold in the callback: five files reported done must be there whole. More may
  // be, as transfers under way can still finish.
  EXPECT_GE(whole.size(), 5u);
  const auto finished = MustDeploy(site_, target_);
  for (const auto& path : finished.sent) EXPECT_FALSE(whole.contains(path)) << path << " was sent twice";
  EXPECT_EQ(Fetch(target_.remote, scratch_), site);
}

TEST_P(DeployTarget, ADamagedListIsRefusedAndNothingChanges) {
  MustDeploy(site_, target_);
  // The first line is a proper header and the rest breaks off, which gives the "cut short" at the
  // end of the error.
  Place(target_.remote, ".plinthwick-deploy", "# plinthwick deploy 1\ncut", scratch_);
  Put(site_, "p/1/index.html", "changed");
  // Taken after the list is damaged, so the comparison at the end shows only what the refused
  // deploy did.
  const auto before = Fetch(target_.remote, scratch_);
  auto done = deploy::Deploy(util::Context(), {.dir = site_, .scratch = "", .exclude = {}}, target_, {});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().text(), "deploy to " + target_.remote +
                                     " failed: the list of deployed files on the remote is damaged: cut short");
  EXPECT_EQ(Fetch(target_.remote, scratch_), before);
}

// Five tests for three kinds make 15 runs, named like
// Kinds/DeployTarget.FilesNoDeploySentSurvive/S3.
INSTANTIATE_TEST_SUITE_P(Kinds, DeployTarget, ::testing::Values(Kind::Local, Kind::Sftp, Kind::S3), Name);

}  // namespace
