// Jobs and reports on their way to and from the deploy process: what goes
// comes back the same, and a job that would make rclone do more than reach
// its own target (another remote, code loaded into it) is refused.
#include <gtest/gtest.h>

#include <functional>

#include "deploy/jobwire.h"
#include "deploy/target.h"

namespace {

using deploy::Job;

// A well-formed public key for the type ssh-ed25519. The refusal cases pair it with a bad type, or
// swap it for a bad key, so that one half of the pair stays good.
constexpr const char* kKey = "AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl";

// The job the cases start from. It has to parse as it stands, which the first test proves;
// otherwise the refusals further down would show nothing about the change each case makes.
Job SftpJob() {
  deploy::TargetConf t;
  t.Name = "host";
  t.Host = "ssh.example.org";
  t.User = "artist";
  // The quote and the newline are there to be escaped: a raw newline would split the job into two
  // lines, and a raw quote would end the string early.
  t.Secret = "pa\"ss\nword";
  return Job{.op = Job::Op::Deploy, .target = deploy::ForRclone(t), .replace_foreign = true, .dir = "/site/www",
             .scratch = "/site/tmp", .excluded = {"draft/index.html", "img/é.webp"}, .known_hosts = {}, .trust = {}};
}

TEST(DeployJobWire, AJobComesBackAsItWent) {
  const Job sent = SftpJob();
  const std::string line = deploy::JobLine(sent);
  ASSERT_TRUE(line.ends_with("\n"));
  // The first newline found is also the last character, so the one inside the secret was written
  // in escaped form.
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
  // The newline is cut off here, while the trust job below is parsed with it, so the parser has to
  // take a line either way.
  auto got = deploy::ParseJobLine(std::string_view(line).substr(0, line.size() - 1));
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->op, Job::Op::Deploy);
  EXPECT_EQ(got->target.remote, sent.target.remote);
  EXPECT_EQ(got->target.env, sent.target.env);
  ASSERT_EQ(got->target.secrets.size(), 1u);
  EXPECT_EQ(got->target.secrets[0].value, "pa\"ss\nword");
  EXPECT_TRUE(got->target.secrets[0].obscure);
  EXPECT_TRUE(got->replace_foreign);
  EXPECT_EQ(got->dir, sent.dir);
  EXPECT_EQ(got->scratch, sent.scratch);
  EXPECT_EQ(got->excluded, sent.excluded);

  // A trust job fills the two fields that a deploy job leaves empty: the file to write and the
  // keys to put in it.
  Job trust = SftpJob();
  trust.op = Job::Op::Trust;
  trust.known_hosts = "/site.db.known_hosts";
  trust.trust = {{"ssh-ed25519", kKey}};
  got = deploy::ParseJobLine(deploy::JobLine(trust));
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->op, Job::Op::Trust);
  EXPECT_EQ(got->known_hosts, trust.known_hosts);
  EXPECT_EQ(got->trust, trust.trust);
}

TEST(DeployJobWire, AJobThatReachesBeyondItsTargetIsRefused) {
  struct Case {
    const char* name;
    std::function<void(Job&)> change;
  };
  // Each entry breaks one rule. The two settings under RCLONE_CONFIG_PLINTHWICKTARGET_ are wrong
  // only in their form: the first has no '=', the second has a space and a small letter in its
  // name. The entries before them name a variable that is not a setting of the job's own remote.
  const std::vector<Case> cases = {
      {"code loaded into rclone", [](Job& j) { j.target.env.push_back("LD_PRELOAD=/site/www/x.so"); }},
      {"another program found as rclone", [](Job& j) { j.target.env.push_back("PATH=/site/www"); }},
      {"the machine's configuration", [](Job& j) { j.target.env.push_back("RCLONE_CONFIG=/home/artist/rclone.conf"); }},
      {"a setting of another remote", [](Job& j) { j.target.env.push_back("RCLONE_CONFIG_OTHER_TYPE=local"); }},
      {"a setting without a value", [](Job& j) { j.target.env.push_back("RCLONE_CONFIG_PLINTHWICKTARGET_TYPE"); }},
      {"a setting with an odd name", [](Job& j) { j.target.env.push_back("RCLONE_CONFIG_PLINTHWICKTARGET_a b=1"); }},
      {"a secret under another name", [](Job& j) { j.target.secrets[0].name = "LD_PRELOAD"; }},
      {"another remote", [](Job& j) { j.target.remote = "other:site"; }},
      {"a local path", [](Job& j) { j.target.remote = "/home/artist"; }},
      {"another file for server keys", [](Job& j) { j.known_hosts = "/site/site.db"; }},
      {"a key that does not read", [](Job& j) {
         // The operation and the file name are made fit for a trust job first, so that the key is
         // the only thing left to refuse.
         j.op = Job::Op::Trust;
         j.known_hosts = "/site/site.db.known_hosts";
         j.trust = {{"ssh-ed25519", "AAAA"}};
       }},
      {"a key of no server type", [](Job& j) {
         // The key reads well by itself; what has to be refused is the type, which carries other
         // text ahead of ssh-ed25519.
         j.op = Job::Op::Trust;
         j.known_hosts = "/site/site.db.known_hosts";
         j.trust = {{"command=\"x\" ssh-ed25519", kKey}};
       }},
      {"a trust without keys", [](Job& j) {
         // SftpJob leaves trust empty, and here it stays so: a trust job needs at least one key.
         j.op = Job::Op::Trust;
         j.known_hosts = "/site/site.db.known_hosts";
       }},
  };
  for (const auto& c : cases) {
    // A fresh job for each case, so that changes do not add up and hide which one was refused.
    Job job = SftpJob();
    c.change(job);
    // JobLine writes the bad job without complaint; the check sits on the reading side, where the
    // line arrives.
    auto got = deploy::ParseJobLine(deploy::JobLine(job));
    ASSERT_FALSE(got) << c.name;
    EXPECT_TRUE(got.error().text().starts_with("could not read a deploy job: ")) << got.error().text();
  }
}

TEST(DeployJobWire, ALineThatDoesNotReadIsAnError) {
  // In order: nothing, an object cut off, the wrong kind of value, missing fields, an unknown
  // operation, and 100,000 open brackets, which would exhaust the stack of a parser that recurses
  // without a limit.
  const std::vector<std::string> lines = {"", "{", "[]", "{\"op\":\"deploy\"}", "{\"op\":\"format\",\"remote\":\"x\"}",
                                         std::string(100000, '[')};
  for (const std::string& line : lines) {
    EXPECT_FALSE(deploy::ParseJobLine(line)) << line.substr(0, 40);
    EXPECT_FALSE(deploy::ParseReportLine(line)) << line.substr(0, 40);
  }
  // This has the shape of a progress report, so the refusal rests on the stage number 9.
  EXPECT_FALSE(deploy::ParseReportLine(R"({"progress":{"stage":9,"files_done":0,"files_total":0,"bytes_done":0,"bytes_total":0,"current":""}})"));
}

TEST(DeployJobWire, ReportsComeBackAsTheyWent) {
  deploy::Progress p;
  p.stage = deploy::Progress::Stage::Sending;
  p.files_done = 3;
  p.files_total = 7;
  p.bytes_done = 1 << 20;
  // 5 << 32 is 21474836480; a 32-bit field anywhere on the way would turn it into 0.
  p.bytes_total = 5ull << 32;
  p.current = "img/a b.webp";
  auto got = deploy::ParseReportLine(deploy::ProgressLine(p));
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->kind, deploy::Report::Kind::Progress);
  EXPECT_EQ(got->progress.stage, p.stage);
  EXPECT_EQ(got->progress.files_done, 3u);
  EXPECT_EQ(got->progress.files_total, 7u);
  EXPECT_EQ(got->progress.bytes_total, 5ull << 32);
  EXPECT_EQ(got->progress.current, p.current);

  deploy::JobOutcome out;
  out.summary.sent = {"index.html", "a.html"};
  out.summary.bytes_sent = 42;
  out.summary.deleted = {"old.html"};
  out.summary.unchanged = 9;
  out.summary.foreign = {".well-known/x"};
  got = deploy::ParseReportLine(deploy::OutcomeLine(out));
  ASSERT_TRUE(got) << got.error().text();
  ASSERT_EQ(got->kind, deploy::Report::Kind::Done);
  ASSERT_TRUE(got->outcome);
  EXPECT_EQ(got->outcome->summary.sent, out.summary.sent);
  EXPECT_EQ(got->outcome->summary.deleted, out.summary.deleted);
  EXPECT_EQ(got->outcome->summary.foreign, out.summary.foreign);
  EXPECT_EQ(got->outcome->summary.unchanged, 9u);
  EXPECT_EQ(got->outcome->summary.bytes_sent, 42u);

  deploy::JobOutcome unknown;
  unknown.untrusted = {{"ssh-ed25519", kKey}};
  got = deploy::ParseReportLine(deploy::OutcomeLine(unknown));
  ASSERT_TRUE(got) << got.error().text();
  ASSERT_TRUE(got->outcome);
  EXPECT_EQ(got->outcome->untrusted, unknown.untrusted);
  // The same report was accepted a moment ago, so the key alone makes the difference.
  unknown.untrusted[0].key = "AAAA";
  EXPECT_FALSE(deploy::ParseReportLine(deploy::OutcomeLine(unknown))) << "a key that does not read";

  // Two results are nested here: the report itself reads well, and the outcome inside it holds the
  // deploy's error with its text unchanged.
  got = deploy::ParseReportLine(deploy::OutcomeLine(util::Fail("deploy to x failed: no route")));
  ASSERT_TRUE(got);
  ASSERT_FALSE(got->outcome);
  EXPECT_EQ(got->outcome.error().text(), "deploy to x failed: no route");
}

}  // namespace
