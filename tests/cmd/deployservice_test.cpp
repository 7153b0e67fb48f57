// The console's deploy process: jobs handed to it run there, side by side,
// and come back with their progress and outcome; the folders a job names
// are taken as the confined program sees them and may not leave its root.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <thread>

#include "cmd/plinthwick/deployservice.h"
#include "cmd/plinthwick/privdrop.h"
#include "deploy/fixture.h"
#include "deploy/knownhosts.h"
#include "deploy/target.h"
#include "testutil/testutil.h"

namespace cmd {
namespace {

// The table pins how a path seen from inside the plan's folder maps to the host. The folder acts
// as the root, so /www and www give the same result.
TEST(HostPathTest, APathOfTheConfinedProgramAsTheHostSeesIt) {
  DropPlan plan;
  plan.drop = true;
  plan.dir = "/srv/site";
  struct Case {
    std::string given;
    std::optional<std::string> host;
  };
  // What matters is where the path ends up. /www/../tmp goes one folder down and one up, so it
  // stays inside and becomes /srv/site/tmp; /www/../../etc/passwd goes one down and two up, so it
  // has no host path. The kernel treats .. at a root as the root itself, whereas here /../etc
  // gives nullopt and not /srv/site/etc.
  const std::vector<Case> cases = {
      {"/www", "/srv/site/www"},
      {"www", "/srv/site/www"},
      {"/tmp/plinthwick/deploy", "/srv/site/tmp/plinthwick/deploy"},
      {"/", "/srv/site/"},
      {"/www/../tmp", "/srv/site/tmp"},
      {"/../etc", std::nullopt},
      {"/www/../../etc/passwd", std::nullopt},
      {"..", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(HostPath(plan, c.given), c.host) << c.given;
  // plan.dir is still set here, so this shows that drop alone decides whether a path is mapped.
  plan.drop = false;
  EXPECT_EQ(HostPath(plan, "../x"), "../x") << "a plan that changes nothing maps nothing";
}

// Builds a job for a target that is a local folder. The Test jobs below pass an empty site and
// scratch, as they only look at the target.
deploy::Job FolderJob(deploy::Job::Op op, const std::string& folder, const std::string& site,
                      const std::string& scratch) {
  deploy::TargetConf t;
  t.Name = "folder";
  t.Type = deploy::Kind::Local;
  t.Folder = folder;
  return deploy::Job{.op = op, .target = deploy::ForRclone(t), .replace_foreign = false, .dir = site,
                     .scratch = scratch, .excluded = {}, .known_hosts = {}, .trust = {}};
}

TEST(DeployServiceTest, JobsRunThereSideBySideAndABadOneIsRefused) {
  testutil::ScratchDir dir;
  deploytest::IsolateRclone(dir);
  DropPlan plan;  // as a normal user: no drop
  auto service = DeployService::Start(plan);
  ASSERT_TRUE(service) << service.error().text();

  std::vector<std::string> sites;
  for (int i = 0; i < 2; ++i) {
    // Each site gets its own text and letter, so a job that ended up in the other one's folder
    // would show in the comparison of index.html.
    sites.push_back(dir / ("site" + std::to_string(i)));
    deploytest::Put(sites.back(), "index.html", "home " + std::to_string(i));
    deploytest::Put(sites.back(), "img/a.webp", std::string(300000, static_cast<char>('a' + i)));
  }
  // Both vectors get their full size before the threads start: each thread then writes only its
  // own element, and no growth can move the elements under the other thread.
  std::vector<util::Result<deploy::JobOutcome>> outcomes(2);
  std::vector<int> reports(2, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    // i is captured by value because the loop changes it while the thread runs.
    threads.emplace_back([&, i] {
      auto job = FolderJob(deploy::Job::Op::Deploy, dir / ("remote" + std::to_string(i)), sites[i], dir.path());
      outcomes[i] = (*service)->Run(util::Context(), job, [&, i](const deploy::Progress&) { ++reports[i]; });
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(outcomes[i]) << outcomes[i].error().text();
    EXPECT_EQ(outcomes[i]->summary.sent.size(), 2u);
    EXPECT_GT(reports[i], 0) << "progress came back";
    EXPECT_EQ(testutil::ReadFile(dir / ("remote" + std::to_string(i)) + "/index.html"), "home " + std::to_string(i));
  }

  // Runs after the join because it counts what the first deploy left in remote0.
  auto tested = (*service)->Run(util::Context(), FolderJob(deploy::Job::Op::Test, dir / "remote0", "", ""), {});
  ASSERT_TRUE(tested) << tested.error().text();
  EXPECT_EQ(tested->tested, "Connected: the folder holds 3 entries.");

  // The service keeps the program's known hosts file for an SFTP target's
  // own server, and no other file.
  deploy::TargetConf sftp;
  sftp.Name = "host";
  sftp.Host = "ssh.example.org";
  sftp.Port = 2222;
  sftp.User = "artist";
  sftp.Secret = "pass";
  deploy::Job trust{.op = deploy::Job::Op::Trust, .target = deploy::ForRclone(sftp), .replace_foreign = false,
                    .dir = {}, .scratch = {}, .excluded = {}, .known_hosts = deploy::KnownHostsPath(dir / "site.db"),
                    .trust = {{"ssh-ed25519", "AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl"}}};
  auto trusted = (*service)->Run(util::Context(), trust, {});
  ASSERT_TRUE(trusted) << trusted.error().text();
  EXPECT_EQ(testutil::ReadFile(trust.known_hosts), "[ssh.example.org]:2222 ssh-ed25519 " + trust.trust[0].key + "\n");
  // Only the path differs from the job that just succeeded, so the refusal must come from it.
  trust.known_hosts = dir / "site.db";
  auto elsewhere = (*service)->Run(util::Context(), trust, {});
  ASSERT_FALSE(elsewhere);
  EXPECT_TRUE(elsewhere.error().text().starts_with("could not read a deploy job: ")) << elsewhere.error().text();

  auto bad = FolderJob(deploy::Job::Op::Test, dir / "remote0", "", "");
  // The same job without this entry passed above. The / binds tighter than the +, so the path is
  // built first.
  bad.target.env.push_back("LD_PRELOAD=" + dir / "x.so");
  auto refused = (*service)->Run(util::Context(), bad, {});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text().starts_with("could not read a deploy job: ")) << refused.error().text();
}

}  // namespace
}  // namespace cmd
