// Console deploy jobs run against real targets: a local folder, the tests'
// SFTP server and S3 server. A connection test says what it found or the
// first line of why it failed, quickly; a deploy goes where the target's
// settings say, with no rclone configuration of the machine's.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include <sys/stat.h>

#include "deploy/fixture.h"
#include "deploy/job.h"
#include "deploy/knownhosts.h"
#include "deploy/s3server.h"
#include "deploy/sshd.h"
#include "deploy/target.h"
#include "testutil/testutil.h"

namespace {

using deploy::Job;
using deploy::Kind;
using deploy::TargetConf;
using deploytest::Put;

Job TestJob(const TargetConf& t) {
  return Job{.op = Job::Op::Test, .target = deploy::ForRclone(t), .replace_foreign = false, .dir = {}, .scratch = {},
             .excluded = {}, .known_hosts = {}, .trust = {}};
}

class DeployJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The jobs carry all rclone needs: a machine-wide configuration would
    // only hide a setting they forgot.
    deploytest::IsolateRclone(scratch_);
  }
  TargetConf LocalTarget(const std::string& folder) const {
    TargetConf t;
    t.ID = "AAAAAAAAAAAAAA2";
    t.Name = "folder";
    t.Type = Kind::Local;
    t.Folder = folder;
    return t;
  }
  testutil::ScratchDir scratch_;
};

TEST_F(DeployJobTest, ATestSaysWhatTheTargetHoldsOrWhyNot) {
  deploytest::SftpServer sftp;
  ASSERT_EQ(sftp.error(), "");
  deploytest::S3Server s3;
  ASSERT_EQ(s3.error(), "");
  Put(scratch_ / "full", "a.html", "a");
  Put(scratch_ / "full", "b/c.html", "c");
  Put(sftp.root(), "index.html", "home");
  // The server's key as ssh notes it, and another server's key under its name.
  const std::string known = scratch_ / "known_hosts";
  const std::string other = scratch_ / "other_hosts";
  const std::string name = "[127.0.0.1]:" + std::to_string(sftp.port()) + " ";
  testutil::WriteFile(known, name + sftp.host_key());
  auto made = testutil::RunProgram({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", scratch_ / "other"}, "/",
                                   {{"PATH", "/usr/bin:/bin"}});
  ASSERT_EQ(made.status, 0) << made.output;
  testutil::WriteFile(other, name + testutil::ReadFile(scratch_ / "other.pub"));
  const std::string empty_file = scratch_ / "empty_hosts";
  testutil::WriteFile(empty_file, "");

  auto sftp_target = [&](std::function<void(TargetConf&)> change) {
    TargetConf t;
    t.Name = "sftp";
    t.Type = Kind::Sftp;
    t.Host = "127.0.0.1";
    t.Port = sftp.port();
    t.User = sftp.user();
    t.KeyFile = sftp.key_file();
    t.Path = sftp.root();
    change(t);
    return t;
  };
  auto s3_target = [&](std::function<void(TargetConf&)> change) {
    TargetConf t;
    t.Name = "s3";
    t.Type = Kind::S3;
    t.Endpoint = "http://127.0.0.1:" + std::to_string(s3.port());
    t.Bucket = "site";
    t.AccessKeyID = "S3RVER";
    t.Secret = "S3RVER";
    change(t);
    return t;
  };
  struct Case {
    const char* name;
    TargetConf target;
    bool ok;
    std::string said;  // the start of what the test says
    std::string also = "";  // a part of it
  };
  const std::vector<Case> cases = {
      {"a folder with two entries", LocalTarget(scratch_ / "full"), true, "Connected: the folder holds 2 entries."},
      {"a folder not made yet", LocalTarget(scratch_ / "none"), true, "Connected: the folder does not exist yet"},
      {"sftp with its key", sftp_target([](auto&) {}), true, "Connected: the folder holds 1 entry."},
      {"sftp with a key it does not know", sftp_target([&](auto& t) { t.KeyFile = sftp.key_file(true); }), false,
       "could not reach the target: "},
      {"sftp whose key is known", sftp_target([&](auto& t) { t.KnownHosts = known; }), true,
       "Connected: the folder holds 1 entry."},
      {"sftp missing from its known hosts file", sftp_target([&](auto& t) { t.KnownHosts = empty_file; }), false,
       "could not reach the target: ", "is not in the target's known hosts file"},
      {"sftp showing another key than the known one", sftp_target([&](auto& t) { t.KnownHosts = other; }), false,
       "could not reach the target: ", "showed another key than the one trusted"},
      // The password is handed over obscured by rclone itself: one it
      // cannot reveal fails before it connects ("base64 decode failed when
      // revealing password"). This server takes keys only, so the login
      // is refused.
      {"sftp with a password", sftp_target([](auto& t) { t.KeyFile = ""; t.Secret = "pass word\\\"'$"; }), false,
       "could not reach the target: ", "unable to authenticate"},
      {"sftp where nobody listens", sftp_target([](auto& t) { t.Port = deploytest::FreePort(); }), false,
       "could not reach the target: "},
      {"s3 with its keys", s3_target([](auto&) {}), true, "Connected: the folder holds 0 entries."},
      {"s3 with an unknown key", s3_target([](auto& t) { t.AccessKeyID = "STRANGER"; }), false,
       "could not reach the target: "},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(deploy::Valid(c.target).empty()) << c.name;
    const auto start = std::chrono::steady_clock::now();
    auto got = deploy::RunJob(util::Context(), TestJob(c.target), {});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(got.has_value(), c.ok) << c.name << ": " << (got ? got->tested : got.error().text());
    const std::string said = got ? got->tested : got.error().text();
    EXPECT_TRUE(said.starts_with(c.said)) << c.name << ": " << said;
    EXPECT_NE(said.find(c.also), std::string::npos) << c.name << ": " << said;
    // One line, and for a failure more than the prefix: the reason itself.
    EXPECT_EQ(said.find('\n'), std::string::npos) << c.name << ": " << said;
    if (!c.ok) {
      EXPECT_GT(said.size(), c.said.size()) << c.name << ": " << said;
    }
    std::cerr << c.name << ": " << said << " (" << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
              << " ms)\n";
  }
}

// A deploy job reaches its target by the job's settings alone, and leaves
// out what the job names.
TEST_F(DeployJobTest, ADeployGoesWhereTheTargetSaysLeavingOutTheExcluded) {
  const std::string site = scratch_ / "site";
  Put(site, "index.html", "home");
  Put(site, "draft/index.html", "draft");
  TargetConf t = LocalTarget(scratch_ / "remote");
  t.Path = "www";
  Job job{.op = Job::Op::Deploy, .target = deploy::ForRclone(t), .replace_foreign = false, .dir = site,
          .scratch = scratch_.path(), .excluded = {"draft/index.html"}, .known_hosts = {},
          .trust = {}};
  std::vector<deploy::Progress> seen;
  auto got = deploy::RunJob(util::Context(), job, [&](const deploy::Progress& p) { seen.push_back(p); });
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->summary.sent, std::vector<std::string>{"index.html"});
  EXPECT_EQ(testutil::ReadFile(scratch_ / "remote/www/index.html"), "home");
  EXPECT_FALSE(std::filesystem::exists(scratch_ / "remote/www/draft"));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().files_total, 1u);
}

// A deploy job that cannot log in or reach its host stops at its first
// refusal with the reason (rclone's default retries took minutes here).
TEST_F(DeployJobTest, ADeployThatCannotGetInSaysWhyAtOnce) {
  deploytest::S3Server s3;
  ASSERT_EQ(s3.error(), "");
  const std::string site = scratch_ / "site";
  Put(site, "index.html", "home");
  TargetConf t;
  t.Name = "s3";
  t.Type = Kind::S3;
  t.Endpoint = "http://127.0.0.1:" + std::to_string(s3.port());
  t.Bucket = "site";
  t.AccessKeyID = "STRANGER";
  t.Secret = "S3RVER";
  TargetConf nobody = t;
  nobody.Endpoint = "http://127.0.0.1:" + std::to_string(deploytest::FreePort());
  nobody.AccessKeyID = "S3RVER";
  for (const auto& [target, reason] : {std::pair{t, "InvalidAccessKeyId"}, std::pair{nobody, "connection refused"}}) {
    Job job{.op = Job::Op::Deploy, .target = deploy::ForRclone(target), .replace_foreign = false, .dir = site,
            .scratch = scratch_.path(), .excluded = {}, .known_hosts = {}, .trust = {}};
    const auto start = std::chrono::steady_clock::now();
    auto got = deploy::RunJob(util::Context(), job, {});
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(got) << reason;
    EXPECT_NE(got.error().text().find(reason), std::string::npos) << got.error().text();
    std::cerr << got.error().text() << " ("
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms)\n";
  }
}

// An SFTP target that names no known hosts file is checked against the
// program's: a server no key is trusted for is never logged in to (a test
// brings its keys for the owner, a deploy fails), a trusted one is reached,
// and one showing another key is refused with the remote left as it was.
TEST_F(DeployJobTest, AnSftpServerIsReachedOnlyWithATrustedKey) {
  deploytest::SftpServer sftp;
  ASSERT_EQ(sftp.error(), "");
  const std::string site = scratch_ / "site";
  Put(site, "index.html", "home");
  TargetConf t;
  t.Name = "sftp";
  t.Type = Kind::Sftp;
  t.Host = "127.0.0.1";
  t.Port = sftp.port();
  t.User = sftp.user();
  t.KeyFile = sftp.key_file();
  t.Path = sftp.root();
  const std::string known = deploy::KnownHostsPath(scratch_ / "site.db");
  auto job = [&](Job::Op op) {
    Job j = TestJob(t);
    j.op = op;
    j.known_hosts = known;
    if (op == Job::Op::Deploy) {
      j.dir = site;
      j.scratch = scratch_.path();
    }
    return j;
  };
  const std::string name = "[127.0.0.1]:" + std::to_string(sftp.port());

  auto deployed = deploy::RunJob(util::Context(), job(Job::Op::Deploy), {});
  ASSERT_FALSE(deployed);
  EXPECT_EQ(deployed.error().text(), "deploy to " + deploy::ForRclone(t).remote + " failed: " +
                                         deploy::UnknownKeyText(name));
  auto tested = deploy::RunJob(util::Context(), job(Job::Op::Test), {});
  ASSERT_TRUE(tested) << tested.error().text();
  EXPECT_EQ(tested->tested, deploy::UnknownKeyText(name));
  const std::string host_key = sftp.host_key();
  const size_t sp = host_key.find(' ');
  const deploy::HostKey server_key{host_key.substr(0, sp),
                                   host_key.substr(sp + 1, host_key.find(' ', sp + 1) - sp - 1)};
  ASSERT_EQ(tested->untrusted, std::vector<deploy::HostKey>{server_key});
  EXPECT_FALSE(std::filesystem::exists(known)) << "a test trusts nothing";
  EXPECT_FALSE(std::filesystem::exists(sftp.root() + "/index.html"));

  Job trust = job(Job::Op::Trust);
  trust.trust = tested->untrusted;
  auto trusted = deploy::RunJob(util::Context(), trust, {});
  ASSERT_TRUE(trusted) << trusted.error().text();
  struct stat st {};
  ASSERT_EQ(::stat(known.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(testutil::ReadFile(known), name + " " + server_key.type + " " + server_key.key + "\n");

  tested = deploy::RunJob(util::Context(), job(Job::Op::Test), {});
  ASSERT_TRUE(tested) << tested.error().text();
  EXPECT_TRUE(tested->untrusted.empty());
  EXPECT_EQ(tested->tested, "Connected: the folder holds 0 entries.");
  deployed = deploy::RunJob(util::Context(), job(Job::Op::Deploy), {});
  ASSERT_TRUE(deployed) << deployed.error().text();
  EXPECT_EQ(testutil::ReadFile(sftp.root() + "/index.html"), "home");

  // Another key trusted in its place: the server now shows one that is not.
  auto made = testutil::RunProgram({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", scratch_ / "other"},
                                   "/", {{"PATH", "/usr/bin:/bin"}});
  ASSERT_EQ(made.status, 0) << made.output;
  const std::string other = testutil::ReadFile(scratch_ / "other.pub");
  testutil::WriteFile(known, name + " " + other.substr(0, other.find(' ', other.find(' ') + 1)) + "\n");
  Put(site, "index.html", "changed");
  deployed = deploy::RunJob(util::Context(), job(Job::Op::Deploy), {});
  ASSERT_FALSE(deployed);
  EXPECT_EQ(deployed.error().text(), "deploy to " + deploy::ForRclone(t).remote + " failed: " +
                                         deploy::ChangedKeyText(name));
  EXPECT_EQ(testutil::ReadFile(sftp.root() + "/index.html"), "home") << "nothing changed on the remote";
  tested = deploy::RunJob(util::Context(), job(Job::Op::Test), {});
  ASSERT_FALSE(tested);
  EXPECT_EQ(tested.error().text(), "could not reach the target: " + deploy::ChangedKeyText(name));
  // Nor can the changed key be trusted over the old one.
  trusted = deploy::RunJob(util::Context(), trust, {});
  ASSERT_FALSE(trusted);
  EXPECT_NE(trusted.error().text().find("other keys of " + name + " are trusted already"), std::string::npos)
      << trusted.error().text();
}

}  // namespace
