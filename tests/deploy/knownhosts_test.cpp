// SFTP server keys: the fingerprints the owner compares are ssh's own, a
// scan of a server is read strictly (what a hostile server or network sends
// is refused, never half taken), and the known hosts file lists a server's
// keys under the name ssh looks them up by.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "deploy/keyscan.h"
#include "deploy/knownhosts.h"
#include "deploy/sshd.h"
#include "testutil/testutil.h"

namespace {

using deploy::HostKey;

// "type base64" of the public key file at path.
HostKey PublicKey(const std::string& path) {
  // Cuts at the first two spaces. For "ssh-ed25519 AAAA me@host", sp is 11 and end is 16, so the
  // key is the 4 characters from 12. The comment that ssh-keygen adds by default supplies the
  // second space; without it the newline would end up in the key.
  const std::string line = testutil::ReadFile(path);
  const size_t sp = line.find(' ');
  const size_t end = line.find(' ', sp + 1);
  return HostKey{line.substr(0, sp), line.substr(sp + 1, end - sp - 1)};
}

TEST(KnownHostsTest, AFingerprintIsTheOneSshKeygenShows) {
  testutil::ScratchDir dir;
  for (const char* type : {"ed25519", "ecdsa", "rsa"}) {
    // A new file name per type in a fresh folder, since ssh-keygen asks before it overwrites a
    // key. The empty -N means no passphrase, so nothing waits for input.
    const std::string file = dir / type;
    auto made = testutil::RunProgram({"/usr/bin/ssh-keygen", "-q", "-t", type, "-N", "", "-f", file}, "/",
                                     {{"PATH", "/usr/bin:/bin"}});
    ASSERT_EQ(made.status, 0) << made.output;
    auto shown = testutil::RunProgram({"/usr/bin/ssh-keygen", "-l", "-E", "sha256", "-f", file + ".pub"}, "/",
                                      {{"PATH", "/usr/bin:/bin"}});
    ASSERT_EQ(shown.status, 0) << shown.output;
    const HostKey key = PublicKey(file + ".pub");
    ASSERT_TRUE(deploy::ParseKey(key.type, key.key)) << type;
    // "256 SHA256:... comment (ED25519)"
    const std::string fingerprint = shown.output.substr(shown.output.find(' ') + 1);
    // The output is cut after the bit count and again at the next space, which leaves the
    // "SHA256:" prefix in place: Fingerprint() has to include it.
    EXPECT_EQ(key.Fingerprint(), fingerprint.substr(0, fingerprint.find(' '))) << type;
  }
}

TEST(KnownHostsTest, AScanIsReadStrictlyOrRefused) {
  testutil::ScratchDir dir;
  auto made = testutil::RunProgram({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", dir / "k"}, "/",
                                   {{"PATH", "/usr/bin:/bin"}});
  ASSERT_EQ(made.status, 0) << made.output;
  const HostKey key = PublicKey(dir / "k.pub");
  // Left without a newline so that the cases can append a field, a control character or a line
  // ending of their own.
  const std::string good = "[127.0.0.1]:2222 " + key.type + " " + key.key;
  // The blob of an "ssh-rsa" key that says it is ed25519 inside.
  const std::string rsa_named = "[127.0.0.1]:2222 ssh-rsa " + key.key;
  // More real keys than a server has (one of each type is usual).
  std::string many;
  // The <= makes one key more than the bound. They have to be different keys, because a repeated
  // key counts once (see the case with the same key twice) and would never pass the bound.
  for (size_t i = 0; i <= deploy::kMaxServerKeys; ++i) {
    const std::string file = dir / ("many" + std::to_string(i));
    auto more = testutil::RunProgram({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", file}, "/",
                                     {{"PATH", "/usr/bin:/bin"}});
    ASSERT_EQ(more.status, 0) << more.output;
    const HostKey k = PublicKey(file + ".pub");
    many += "h " + k.type + " " + k.key + "\n";
  }
  struct Case {
    const char* name;
    std::string out;
    bool ok;
    size_t keys = 0;
  };
  // A scan is taken whole or not at all: one bad line spoils the good one after it, and a scan
  // without any key is an error rather than an empty list. A carriage return at the end of a line
  // is accepted. The blob cut to 24 characters is still valid base64, 18 bytes of it, so the check
  // has to look at the lengths inside the key and not just at the encoding.
  const std::vector<Case> cases = {
      {"a key with ssh-keyscan's comment", "# 127.0.0.1:2222 SSH-2.0-OpenSSH_9.2\n" + good + "\n", true, 1},
      {"the same key twice", good + "\n" + good + "\r\n", true, 1},
      {"nothing", "", false},
      {"comments only", "# 127.0.0.1:2222 SSH-2.0-OpenSSH_9.2\n", false},
      {"a fourth field", good + " extra\n", false},
      {"a missing key", "[127.0.0.1]:2222 ssh-ed25519\n", false},
      {"a key type ssh does not show", "h ssh-dss " + key.key + "\n", false},
      {"a blob of another type", rsa_named + "\n", false},
      {"a blob cut short", "h " + key.type + " " + key.key.substr(0, 24) + "\n", false},
      {"no base64", "h " + key.type + " not*base64\n", false},
      {"padding inside", "h " + key.type + " AA==" + key.key + "\n", false},
      {"a control character", good + "\x1b[2J\n", false},
      {"a good line after a bad one", "garbage\n" + good + "\n", false},
      {"more keys than a server has", many, false},
      {"one huge line", "h ssh-ed25519 " + std::string(1 << 20, 'A') + "\n", false},
  };
  for (const auto& c : cases) {
    auto got = deploy::ParseScan(c.out);
    // The message asks for the error only when there is one, as error() may not be called on a
    // result that holds a value.
    ASSERT_EQ(got.has_value(), c.ok) << c.name << ": " << (got ? "" : got.error().text());
    if (c.ok) {
      ASSERT_EQ(got->size(), c.keys) << c.name;
      EXPECT_EQ((*got)[0], key) << c.name;
    } else {
      EXPECT_FALSE(got.error().text().empty()) << c.name;
    }
  }
}

TEST(KnownHostsTest, AServersKeysAreListedUnderItsName) {
  const HostKey a{"ssh-ed25519", "AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl"};
  // Same type as the first key but a different blob, so a lookup that mixes up the two servers
  // shows.
  const HostKey b{"ssh-ed25519", "AAAAC3NzaC1lZDI1NTE5AAAAIHsfQi36vMrcpoKsiQZnIWdyHDFrHDaxrnXXE+5umGLM"};
  ASSERT_TRUE(deploy::ParseKey(a.type, a.key));
  ASSERT_TRUE(deploy::ParseKey(b.type, b.key));
  // Port 22 leaves a host name bare and any other port adds brackets and the number. An IPv6
  // address gets brackets even on port 22.
  EXPECT_EQ(deploy::HostEntryName("ssh.example.org", 22), "ssh.example.org");
  EXPECT_EQ(deploy::HostEntryName("ssh.example.org", 2222), "[ssh.example.org]:2222");
  EXPECT_EQ(deploy::HostEntryName("::1", 22), "[::1]");

  // A comment, another server's entry and a line that does not parse: adding keys must not disturb
  // the comment or the entry, and the broken line must not stop the lookups.
  std::string file = "# kept\nother.example.org " + b.type + " " + b.key + "\nbroken line\n";
  file = deploy::WithKeys(file, "[ssh.example.org]:2222", {a});
  EXPECT_TRUE(file.starts_with("# kept\n")) << "what was there stays";
  EXPECT_EQ(deploy::KnownKeys(file, "[ssh.example.org]:2222"), std::vector<HostKey>{a});
  EXPECT_TRUE(deploy::KnownKeys(file, "ssh.example.org").empty()) << "port 22 is another server";
  // This name is a prefix of the listed "[ssh.example.org]:2222", so a lookup that compares only
  // the beginning would wrongly find it.
  EXPECT_TRUE(deploy::KnownKeys(file, "[ssh.example.org]:22").empty());
  EXPECT_EQ(deploy::KnownKeys(file, "other.example.org"), std::vector<HostKey>{b});
  EXPECT_EQ(deploy::KnownKeys("a.org,[ssh.example.org]:2222 " + a.type + " " + a.key, "[ssh.example.org]:2222"),
            std::vector<HostKey>{a})
      << "one of several names";
}

// The scan of a real server gives its host key; a scanner that floods its
// output is stopped at the bound and refused.
TEST(KnownHostsTest, AScanOfAServerGivesItsKeyAndAFloodIsRefused) {
  deploytest::SftpServer sftp;
  ASSERT_EQ(sftp.error(), "");
  auto keys = deploy::ScanHostKeys(util::Context(), "127.0.0.1", sftp.port());
  ASSERT_TRUE(keys) << keys.error().text();
  const std::string host_key = sftp.host_key();
  // The same cut as in PublicKey: the type up to the first space, the key up to the second.
  const HostKey want{host_key.substr(0, host_key.find(' ')),
                     host_key.substr(host_key.find(' ') + 1,
                                     host_key.find(' ', host_key.find(' ') + 1) - host_key.find(' ') - 1)};
  // The server is configured with a single host key, so the scan must give that one key and no
  // more.
  EXPECT_EQ(*keys, std::vector<HostKey>{want});

  // FreePort has closed its socket again, so nothing is expected to listen on this port and the
  // scan has to fail.
  auto nobody = deploy::ScanHostKeys(util::Context(), "127.0.0.1", deploytest::FreePort());
  ASSERT_FALSE(nobody);
  EXPECT_TRUE(nobody.error().text().starts_with("could not fetch the server's keys: ")) << nobody.error().text();

  // A scanner found first on PATH that writes without end.
  testutil::ScratchDir bin;
  // The exec replaces the shell with yes, so the process that was started is also the one that
  // writes and has to be stopped.
  testutil::WriteFile(bin / deploy::kKeyscan, "#!/bin/sh\nexec yes 'h ssh-ed25519 AAAA'\n");
  // Without the execute bit the search along PATH would pass over this script and run the real
  // scanner.
  std::filesystem::permissions(bin / deploy::kKeyscan, std::filesystem::perms::owner_all);
  // Copied into a string because setenv may invalidate what getenv returned. The old value stays
  // behind the new folder, since the script still has to find yes.
  const std::string path = ::getenv("PATH");
  ::setenv("PATH", (bin.path() + ":" + path).c_str(), 1);
  auto flood = deploy::ScanHostKeys(util::Context(), "127.0.0.1", sftp.port());
  ::setenv("PATH", path.c_str(), 1);
  // PATH is already restored at this point, so a failed assertion does not leave the false scanner
  // in place for later tests.
  ASSERT_FALSE(flood);
  EXPECT_NE(flood.error().text().find("more than 65536 bytes"), std::string::npos) << flood.error().text();
}

}  // namespace
