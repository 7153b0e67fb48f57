// Deploys that cannot finish: wrong credentials, a host nobody listens on,
// a host that does not answer, a remote that runs out of room. Each says why, and the remote keeps what
// it had with a list that is true to it.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "deploy/deploy.h"
#include "deploy/fixture.h"
#include "deploy/servers.h"
#include "deploy/manifest.h"
#include "deploy/s3server.h"
#include "deploy/sshd.h"
#include "deploy/unreachable.h"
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

  testutil::ScratchDir scratch_;
  std::string site_ = scratch_ / "www";
};

// The ways a remote can turn a deploy away before anything is sent, on each
// kind of server the tests start. Each deploy must stop at once (rclone's
// own retries would take minutes), say why on one line, and leave the
// remote as it was.
enum class Server { Sftp, S3 };
enum class Fault { WrongKey, NobodyListens, Unreachable };

struct Refusal {
  const char* name;
  Server server;
  Fault fault;
  std::vector<const char*> says;  // each in the message
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

std::string RefusalName(const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; }

class DeployRefused : public deploytest::ServersSuite<Refusal> {};

TEST_P(DeployRefused, SaysWhyOnOneLineAndChangesNothing) {
  const Refusal& c = GetParam();
  testutil::ScratchDir scratch;
  deploytest::IsolateRclone(scratch);
  const std::string site = scratch / "www";
  Put(site, "index.html", "home");
  Put(site, "img/a.webp", "picture");
  deploytest::UnreachablePort unreachable;
  ASSERT_NE(unreachable.port(), 0);
  const int port = c.fault == Fault::NobodyListens ? deploytest::FreePort()
                   : c.fault == Fault::Unreachable ? unreachable.port()
                                                   : 0;
  std::string good, bad;
  if (c.server == Server::Sftp) {
    ASSERT_EQ(sftp_->error(), "");
    sftp_->Configure("good");
    sftp_->Configure("bad", c.fault == Fault::WrongKey, port);
    good = "good:" + sftp_->root() + "/" + c.name;
    bad = "bad:" + sftp_->root() + "/" + c.name;
  } else {
    ASSERT_EQ(s3_->error(), "");
    s3_->Configure("GOOD");
    s3_->Configure("BAD", port);
    if (c.fault == Fault::WrongKey) ::setenv("RCLONE_CONFIG_BAD_ACCESS_KEY_ID", "STRANGER", 1);
    good = std::string("GOOD:site/") + c.name;
    bad = std::string("BAD:site/") + c.name;
  }
  deploytest::MustDeploy(site, {.remote = good, .replace_foreign = false, .extra_args = {}, .env = {}, .object_storage = c.server == Server::S3});
  const auto before = Fetch(good, scratch);
  Put(site, "index.html", "home, edited");

  const auto started = std::chrono::steady_clock::now();
  auto done = deploy::Deploy(util::Context(), {.dir = site, .scratch = "", .exclude = {}},
                             {.remote = bad, .replace_foreign = false, .extra_args = {}, .env = {}, .object_storage = c.server == Server::S3}, {});
  // How long giving up took, for the report (--gtest_output=xml).
  RecordProperty("failed_after_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                         std::chrono::steady_clock::now() - started)
                                                         .count()));
  ASSERT_FALSE(done);
  const std::string& text = done.error().text();
  RecordProperty("message", text);
  EXPECT_TRUE(text.starts_with("deploy to " + bad + " failed: ")) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  for (const char* part : c.says) EXPECT_NE(text.find(part), std::string::npos) << text;

  const auto now = Fetch(good, scratch);
  EXPECT_EQ(now, before);
  auto list = deploy::Parse(FetchFile(good, ".plinthwick-deploy", scratch));
  ASSERT_TRUE(list) << list.error().text();
  EXPECT_EQ(*list, before);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DeployRefused,
    ::testing::Values(Refusal{"SftpWrongKey", Server::Sftp, Fault::WrongKey, {"unable to authenticate"}},
                      Refusal{"SftpNobodyListens", Server::Sftp, Fault::NobodyListens, {"connection refused"}},
                      Refusal{"SftpUnreachable", Server::Sftp, Fault::Unreachable, {"i/o timeout"}},
                      // A storage service answers a key it does not know with
                      // an error of several lines; the first names the fault.
                      Refusal{"S3UnknownKey", Server::S3, Fault::WrongKey, {"InvalidAccessKeyId", "status code: 403"}},
                      Refusal{"S3NobodyListens", Server::S3, Fault::NobodyListens, {"connection refused"}},
                      Refusal{"S3Unreachable", Server::S3, Fault::Unreachable, {"i/o timeout"}}),
    RefusalName);

// A picture that cannot be put in place (a folder of someone else's holds
// its path on the remote) fails the deploy, with its pictures tried again:
// the ones that arrived are not sent a second or third time.
TEST_F(DeployFailure, TriesAfterAFailureSendOnlyWhatDidNotArrive) {
  for (const char* name : {"b", "c", "d", "e"}) Put(site_, std::string("img/") + name + ".webp", name);
  const std::string remote = scratch_ / "remote";
  std::filesystem::create_directories(std::filesystem::path(remote) / "img/c.webp/theirs");
  std::uint64_t sent = 0;
  auto done = deploy::Deploy(util::Context(), {.dir = site_, .scratch = "", .exclude = {}},
                             {.remote = remote, .replace_foreign = false, .extra_args = {}, .env = {}},
                             [&](const deploy::Progress& p) { sent = std::max(sent, p.files_done); });
  ASSERT_FALSE(done);
  EXPECT_NE(done.error().text().find("img/c.webp"), std::string::npos) << done.error().text();
  EXPECT_EQ(sent, 4u) << "a, b, d and e once each; the page waits for its pictures";
  for (const char* name : {"a", "b", "d", "e"}) {
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(remote) / "img" / (std::string(name) + ".webp"))) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(remote) / "index.html"));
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

// s3rver has no quota, and it ends when its disk is full (it does not
// handle ENOSPC), so on S3 a full remote shows as a server gone in the
// middle of a file: the deploy stops with the file's error, and the server,
// started again on the same folder with room made, holds what it held
// with a list true to it.
TEST_F(DeployFailure, AnS3ServerWhoseDiskFillsStopsTheDeployAndItsListStaysTrue) {
  testutil::SmallDisk disk(512 * 1024);
  ASSERT_EQ(disk.error(), "");
  const std::string remote = "S3SMALL:site/site";
  deploytest::FileHashes before;
  {
    deploytest::S3Server server("site", /*log_requests=*/false, disk.path());
    ASSERT_EQ(server.error(), "");
    server.Configure("S3SMALL");
    deploytest::MustDeploy(site_, {.remote = remote, .replace_foreign = false, .extra_args = {}, .env = {}, .object_storage = true});
    before = Fetch(remote, scratch_);

    Put(site_, "img/big.webp", std::string(1 << 20, 'b'));
    Put(site_, "index.html", "home, with a big picture");
    auto done = deploy::Deploy(util::Context(), {.dir = site_, .scratch = "", .exclude = {}},
                               {.remote = remote, .replace_foreign = false, .extra_args = {}, .env = {}, .object_storage = true}, {});
    ASSERT_FALSE(done);
    RecordProperty("message", done.error().text());
    EXPECT_TRUE(done.error().text().starts_with("deploy to " + remote + " failed: img/big.webp: "))
        << done.error().text();
    EXPECT_EQ(done.error().text().find('\n'), std::string::npos) << done.error().text();
  }
  ASSERT_EQ(::mount("tmpfs", disk.path().c_str(), "tmpfs", MS_REMOUNT, "size=8m"), 0) << std::strerror(errno);
  deploytest::S3Server again("site", /*log_requests=*/false, disk.path());
  ASSERT_EQ(again.error(), "");
  again.Configure("S3SMALL");
  // The page that would link the missing picture was never sent.
  EXPECT_EQ(FetchFile(remote, "index.html", scratch_), "home");
  auto now = Fetch(remote, scratch_);
  now.erase("img/big.webp");  // whatever part of it the server kept is listed as unknown
  EXPECT_EQ(now, before);
  auto list = deploy::Parse(FetchFile(remote, ".plinthwick-deploy", scratch_));
  ASSERT_TRUE(list) << list.error().text();
  // The paths that were on their way are listed without a hash; the rest
  // name the bytes the server holds.
  for (const auto& [path, hash] : *list) {
    if (path == "img/big.webp" || path == "index.html") {
      EXPECT_EQ(hash, "") << path;
    } else {
      EXPECT_EQ(hash, before.count(path) ? before.at(path) : "") << path;
    }
  }
}

}  // namespace
