// The fields of a console deploy target: what the form may hold for each
// kind, and which field a bad value marks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "deploy/target.h"

namespace {

using deploy::Kind;
using deploy::TargetConf;

// Exercises deploy::Valid, deploy::ForRclone and deploy::ObjectStorage on settings built in
// memory. A builder for each kind returns a fresh target that Valid accepts, and the table of
// cases alters such a target through small lambdas, so a case shows what one change does and
// cannot disturb the next. The later tests pass the same builders' targets through ForRclone and
// look at the settings, the secrets and the storage kind that result.
TargetConf Sftp() {
  TargetConf t;
  t.Name = "Host";
  t.Type = Kind::Sftp;
  t.Host = "ssh.example.org";
  t.Port = 22;
  t.User = "artist";
  t.KeyFile = "/home/artist/.ssh/id_ed25519";
  return t;
}

// The secrets test searches the rclone settings for this Secret, so it must not also occur inside
// another field here, or the search would report a leak that is none.
TargetConf S3() {
  TargetConf t;
  t.Name = "Bucket";
  t.Type = Kind::S3;
  t.Endpoint = "https://s3.example.org";
  t.Bucket = "my-site.example";
  t.Region = "eu-west-1";
  t.AccessKeyID = "AKIAEXAMPLE";
  t.Secret = "secret/key+value";
  return t;
}

TargetConf Local() {
  TargetConf t;
  t.Name = "Folder";
  t.Type = Kind::Local;
  t.Folder = "/srv/www";
  return t;
}

// The target is held as a function rather than a value, so a plain builder and an altered one fit
// the same field, and nothing is built until the loop calls it. Empty faults mean that the target
// must pass.
struct Case {
  const char* name;
  std::function<TargetConf()> make;
  std::vector<std::string> faults;  // the fields marked, in order
};

TEST(TargetConfTest, ValidMarksEachBadField) {
  // The inner lambda captures base and change by value because it is called long after this call
  // has returned, when references to the parameters would dangle. Every call starts again from
  // base().
  auto with = [](TargetConf (*base)(), std::function<void(TargetConf&)> change) {
    return [base, change] {
      TargetConf t = base();
      change(t);
      return t;
    };
  };
  // Several rows sit right at a limit: 65536 is one above the highest port number, and the name of
  // 65 characters is refused for its length. The two-line secret keeps Sftp()'s key file, so a
  // secret is checked even when a key is there. "site/../../etc" goes one level down and two up,
  // ending outside the target. In the last row Bucket is altered before Endpoint, yet "endpoint"
  // is expected first: the order comes from Valid, not from the order of the changes.
  const std::vector<Case> cases = {
      // 1-3: sound targets of each kind
      {"sftp with a key", Sftp, {}},
      {"s3", S3, {}},
      {"local folder", Local, {}},
      // 4-9: SFTP
      {"sftp with a password", with(Sftp, [](auto& t) { t.KeyFile = ""; t.Secret = "pw"; }), {}},
      {"sftp IPv6 host", with(Sftp, [](auto& t) { t.Host = "::1"; }), {}},
      {"host with a space", with(Sftp, [](auto& t) { t.Host = "ssh example.org"; }), {"host"}},
      {"host label with a leading hyphen", with(Sftp, [](auto& t) { t.Host = "-ssh.example.org"; }), {"host"}},
      {"host with a shell word", with(Sftp, [](auto& t) { t.Host = "a;rm -rf"; }), {"host"}},
      {"empty host", with(Sftp, [](auto& t) { t.Host = ""; }), {"host"}},
      {"port 0", with(Sftp, [](auto& t) { t.Port = 0; }), {"port"}},
      {"port 65536", with(Sftp, [](auto& t) { t.Port = 65536; }), {"port"}},
      {"user that reads as an option", with(Sftp, [](auto& t) { t.User = "-oProxyCommand"; }), {"user"}},
      {"user with a colon", with(Sftp, [](auto& t) { t.User = "a:b"; }), {"user"}},
      {"relative key file", with(Sftp, [](auto& t) { t.KeyFile = ".ssh/id"; }), {"key_file"}},
      {"known hosts file", with(Sftp, [](auto& t) { t.KnownHosts = "/home/artist/.ssh/known_hosts"; }), {}},
      {"relative known hosts file", with(Sftp, [](auto& t) { t.KnownHosts = "known_hosts"; }), {"known_hosts"}},
      {"neither key nor password", with(Sftp, [](auto& t) { t.KeyFile = ""; }), {"secret"}},
      // S3
      {"endpoint with a port", with(S3, [](auto& t) { t.Endpoint = "http://127.0.0.1:9000/"; }), {}},
      {"endpoint without a scheme", with(S3, [](auto& t) { t.Endpoint = "s3.example.org"; }), {"endpoint"}},
      {"endpoint of another scheme", with(S3, [](auto& t) { t.Endpoint = "ftp://s3.example.org"; }), {"endpoint"}},
      {"endpoint with a path", with(S3, [](auto& t) { t.Endpoint = "https://s3.example.org/x?y"; }), {"endpoint"}},
      {"endpoint port too large", with(S3, [](auto& t) { t.Endpoint = "https://s3.example.org:70000"; }), {"endpoint"}},
      {"bucket in capitals", with(S3, [](auto& t) { t.Bucket = "MySite"; }), {"bucket"}},
      {"bucket too short", with(S3, [](auto& t) { t.Bucket = "ab"; }), {"bucket"}},
      {"bucket with an underscore", with(S3, [](auto& t) { t.Bucket = "my_site"; }), {"bucket"}},
      {"bucket with two dots", with(S3, [](auto& t) { t.Bucket = "my..site"; }), {"bucket"}},
      {"bucket ending in a hyphen", with(S3, [](auto& t) { t.Bucket = "mysite-"; }), {"bucket"}},
      {"no region", with(S3, [](auto& t) { t.Region = ""; }), {}},
      {"region with a space", with(S3, [](auto& t) { t.Region = "eu west"; }), {"region"}},
      {"no access key", with(S3, [](auto& t) { t.AccessKeyID = ""; }), {"access_key_id"}},
      {"no secret key", with(S3, [](auto& t) { t.Secret = ""; }), {"secret"}},
      {"key prefix from the top", with(S3, [](auto& t) { t.Path = "/site"; }), {"path"}},
      // Local and every kind
      {"relative folder", with(Local, [](auto& t) { t.Folder = "www"; }), {"folder"}},
      {"path within", with(Local, [](auto& t) { t.Path = "site/public"; }), {}},
      {"path that leaves the target", with(Local, [](auto& t) { t.Path = "site/../../etc"; }), {"path"}},
      {"path with a line feed", with(Sftp, [](auto& t) { t.Path = "a\nb"; }), {"path"}},
      {"no name", with(Local, [](auto& t) { t.Name = ""; }), {"name"}},
      {"name too long", with(Local, [](auto& t) { t.Name = std::string(65, 'n'); }), {"name"}},
      {"secret of two lines", with(Sftp, [](auto& t) { t.Secret = "a\nb"; }), {"secret"}},
      {"fields of another kind are not looked at", with(Local, [](auto& t) { t.Host = "a b"; t.Port = -1; }), {}},
      {"several faults at once", with(S3, [](auto& t) { t.Bucket = "X"; t.Endpoint = ""; }), {"endpoint", "bucket"}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    std::vector<std::string> got;
    for (const auto& f : deploy::Valid(c.make())) {
      got.push_back(f.field);
      // A field name alone does not tell the user what is wrong, so each fault must carry a text
      // too.
      EXPECT_FALSE(f.text.empty()) << c.name;
    }
    // Whole vectors are compared, so a missing, extra or reordered fault fails the case. EXPECT
    // lets the loop go on to the other cases, and i + 1 makes the first row case 1.
    EXPECT_EQ(got, c.faults) << "case " << i + 1 << ": " << c.name;
  }
}

// The secret goes to rclone apart from the settings, so that it is never
// written where the settings are shown or logged; a password in rclone's
// obscured form.
TEST(TargetConfTest, SecretsStayOutOfTheSettings) {
  TargetConf sftp = Sftp();
  // Without the key file the password is the only login left, the combination the table above
  // accepts as "sftp with a password".
  sftp.KeyFile = "";
  sftp.Secret = "hunter2";
  TargetConf s3 = S3();
  for (const auto& [t, var, obscure] : {std::tuple{sftp, "_PASS", true}, std::tuple{s3, "_SECRET_ACCESS_KEY", false}}) {
    const auto r = deploy::ForRclone(t);
    // The secret must not be empty here: find("") matches at position 0 of every string, so each
    // setting would count as a leak.
    for (const auto& e : r.env) EXPECT_EQ(e.find(t.Secret), std::string::npos) << e;
    // This has to stop the test on a mismatch, since the checks below index secrets[0].
    ASSERT_EQ(r.secrets.size(), 1u);
    EXPECT_TRUE(r.secrets[0].name.ends_with(var));
    // The value is still the plain one even where obscure is true: for SFTP it is "hunter2" with
    // the flag set, so ForRclone marks the password for obscuring and does not convert it itself.
    EXPECT_EQ(r.secrets[0].value, t.Secret);
    EXPECT_EQ(r.secrets[0].obscure, obscure);
  }
}

// Only a bucket of a storage service gets the list in one request and many
// files at once; an SFTP server or a folder could show a list half-written.
TEST(TargetConfTest, OnlyS3IsObjectStorage) {
  // ObjectStorage is given ForRclone's result and not the TargetConf, so this also checks that the
  // kind can still be told after that conversion.
  for (const auto& [t, want] : {std::pair{Sftp(), false}, std::pair{S3(), true}, std::pair{Local(), false}}) {
    EXPECT_EQ(deploy::ObjectStorage(deploy::ForRclone(t)), want) << t.Name;
  }
}

}  // namespace
