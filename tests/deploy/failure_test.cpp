// Deploys that cannot finish: wrong credentials, a host nobody listens on,
// a remote that runs out of room. Each says why, and the remote keeps what
// it had with a list that is true to it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "deploy/deploy.h"
#include "deploy/fixture.h"
#include "deploy/manifest.h"
#include "deploy/s3server.h"
#include "deploy/sshd.h"
#include "testutil/disk.h"
#include "testutil/testutil.h"

namespace {

using deploytest::Fetch;
using deploytest::FetchFile;
using deploytest::Put;

constexpr uid_t kNobody = 65534;

class DeployFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    deploytest::IsolateRclone(scratch_);
    Put(site_, "index.html", "home");
    Put(site_, "img/a.webp", "picture");
  }

  // Checks that every hashed entry of the remote's list names the bytes the
  // remote holds there, and that the remote holds what it held before.
  void ExpectUnchanged(const std::string& remote, const deploytest::FileHashes& before) {
    const auto now = Fetch(remote, scratch_);
    EXPECT_EQ(now, before);
    auto list = deploy::Parse(FetchFile(remote, ".plinthwick-deploy", scratch_));
    ASSERT_TRUE(list) << list.error().text();
    for (const auto& [path, hash] : *list) {
      if (!hash.empty()) {
        EXPECT_EQ(now.count(path) ? now.at(path) : "", hash) << path;
      }
    }
  }

  testutil::ScratchDir scratch_;
  std::string site_ = scratch_ / "www";
};

TEST_F(DeployFailure, WrongKeyAndUnreachableHostSayWhyAndChangeNothing) {
  deploytest::SftpServer server;
  ASSERT_EQ(server.error(), "");
  server.Configure("good");
  const std::string remote = "good:" + server.root() + "/site";
  deploytest::MustDeploy(site_, {.remote = remote, .replace_foreign = false, .extra_args = {}, .env = {}});
  const auto before = Fetch(remote, scratch_);
  Put(site_, "index.html", "home, edited");

  server.Configure("stranger", /*wrong_key=*/true);
  server.Configure("nobody", /*wrong_key=*/false, deploytest::FreePort());
  struct Case {
    const char* name;
    std::string remote;
    const char* says;
  } cases[] = {
      {"wrong key", "stranger:" + server.root() + "/site", "unable to authenticate"},
      {"nobody listens", "nobody:" + server.root() + "/site", "connection refused"},
  };
  for (const auto& c : cases) {
    auto done = deploy::Deploy(util::Context(), {.dir = site_, .scratch = "", .exclude = {}}, {.remote = c.remote, .replace_foreign = false, .extra_args = {}, .env = {}},
                               {});
    ASSERT_FALSE(done) << c.name;
    EXPECT_TRUE(done.error().text().starts_with("deploy to " + c.remote + " failed: ")) << done.error().text();
    EXPECT_NE(done.error().text().find(c.says), std::string::npos) << c.name << ": " << done.error().text();
    ExpectUnchanged(remote, before);
  }
}

// A storage service answers a key it does not know with an error of
// several lines; the message keeps its first line, which names the fault.
TEST_F(DeployFailure, AnUnknownS3KeySaysWhyAndChangesNothing) {
  deploytest::S3Server server("site");
  ASSERT_EQ(server.error(), "");
  server.Configure("S3GOOD");
  const std::string remote = "S3GOOD:site/site";
  deploytest::MustDeploy(site_, {.remote = remote, .replace_foreign = false, .extra_args = {}, .env = {}});
  const auto before = Fetch(remote, scratch_);
  Put(site_, "index.html", "home, edited");

  server.Configure("S3WRONG");
  ::setenv("RCLONE_CONFIG_S3WRONG_ACCESS_KEY_ID", "STRANGER", 1);
  // rclone tries a refused request again for minutes by default.
  auto done = deploy::Deploy(util::Context(), {.dir = site_, .scratch = "", .exclude = {}},
                             {.remote = "S3WRONG:site/site", .replace_foreign = false,
                              .extra_args = {"--retries", "1", "--low-level-retries", "1"},
                              .env = {}},
                             {});
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().text().starts_with("deploy to S3WRONG:site/site failed: ")) << done.error().text();
  EXPECT_NE(done.error().text().find("InvalidAccessKeyId"), std::string::npos) << done.error().text();
  EXPECT_NE(done.error().text().find("status code: 403"), std::string::npos) << done.error().text();
  ExpectUnchanged(remote, before);
}

TEST_F(DeployFailure, AFullRemoteSaysSoAndKeepsItsListTrue) {
  testutil::SmallDisk disk(256 * 1024, "", kNobody, kNobody);
  ASSERT_EQ(disk.error(), "");
  // The server, running as nobody, must pass the folder above the disk.
  ::chmod(std::filesystem::path(disk.path()).parent_path().c_str(), 0755);
  deploytest::SftpServer server(disk.path());
  ASSERT_EQ(server.error(), "");
  server.Configure("small");
  const std::string remote = "small:" + disk.path();
  deploytest::MustDeploy(site_, {.remote = remote, .replace_foreign = false, .extra_args = {}, .env = {}});
  const auto before = Fetch(remote, scratch_);

  Put(site_, "img/big.webp", std::string(1 << 20, 'b'));
  Put(site_, "index.html", "home, with a big picture");
  auto done = deploy::Deploy(util::Context(), {.dir = site_, .scratch = "", .exclude = {}}, {.remote = remote, .replace_foreign = false, .extra_args = {}, .env = {}},
                             {});
  ASSERT_FALSE(done);
  EXPECT_NE(done.error().text().find("img/big.webp"), std::string::npos) << done.error().text();
  // The page that would link the missing picture was never sent.
  EXPECT_EQ(FetchFile(remote, "index.html", scratch_), "home");
  auto now = Fetch(remote, scratch_);
  now.erase("img/big.webp");  // whatever part of it the remote took is listed as unknown
  EXPECT_EQ(now, before);
  auto list = deploy::Parse(FetchFile(remote, ".plinthwick-deploy", scratch_));
  ASSERT_TRUE(list) << list.error().text();
  EXPECT_EQ(list->at("img/big.webp"), "");
}

}  // namespace
