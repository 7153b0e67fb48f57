// The file of console deploy targets and the log of deploys: only their
// owner reads them, a change replaces the file whole, and what was stored
// reads back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "deploy/history.h"
#include "deploy/targetfile.h"
#include "testutil/testutil.h"

namespace {

using deploy::TargetConf;

// Stores targets and log entries in real files inside a scratch folder, then checks them from two
// sides: through LoadTargets and ReadHistory, and through plain system calls that see mode, owner,
// old contents and leftovers. The fixture gives each test its own folder and path, the helper
// below builds a filled-in S3 target, and Same compares two targets field by field. Results carry
// either a value or an error, so they are tested before they are read.
TargetConf Target(const std::string& id, const std::string& name, const std::string& secret) {
  TargetConf t;
  t.ID = id;
  t.Name = name;
  t.Type = deploy::Kind::S3;
  t.Endpoint = "http://127.0.0.1:9000";
  t.Bucket = "site";
  t.Region = "eu-west-1";
  t.AccessKeyID = "KEY";
  t.Path = "www";
  t.ReplaceForeign = true;
  t.Secret = secret;
  return t;
}

// A field added to TargetConf has to be added here as well, or its loss between storing and
// loading goes unnoticed.
bool Same(const TargetConf& a, const TargetConf& b) {
  return a.ID == b.ID && a.Name == b.Name && a.Type == b.Type && a.Host == b.Host && a.Port == b.Port &&
         a.User == b.User && a.KeyFile == b.KeyFile && a.KnownHosts == b.KnownHosts && a.Endpoint == b.Endpoint && a.Bucket == b.Bucket &&
         a.Region == b.Region && a.AccessKeyID == b.AccessKeyID && a.Folder == b.Folder && a.Path == b.Path &&
         a.ReplaceForeign == b.ReplaceForeign && a.AutoDeploy == b.AutoDeploy && a.Secret == b.Secret;
}

class TargetFileTest : public ::testing::Test {
 protected:
  testutil::ScratchDir dir_;
  // Members are initialised in the order of their declaration, so dir_ must stay above path_. The
  // database itself is never created; its name only leads to "website.db.targets.json" beside it.
  std::string path_ = deploy::TargetsPath(dir_ / "website.db");
};

TEST_F(TargetFileTest, ReadsBackWhatWasStoredAndNoneBeforeThat) {
  // A file that does not exist yet is no error: it loads as an empty list.
  auto none = deploy::LoadTargets(path_);
  ASSERT_TRUE(none) << none.error().text();
  EXPECT_TRUE(none->empty());
  // The first secret holds a quote, a backslash and a line feed, which JSON can only carry
  // escaped; the second is empty and must come back empty.
  std::vector<TargetConf> targets = {Target("AAAAAAAAAAAAAA2", "one", "s\"e\\c\nret"),
                                     Target("AAAAAAAAAAAAAA3", "two", "")};
  // Only the type and the SFTP fields are changed, so the endpoint, bucket and region from
  // Target() stay set. Same then shows that fields the kind does not use are stored too.
  targets[1].Type = deploy::Kind::Sftp;
  targets[1].Host = "ssh.example.org";
  targets[1].Port = 2222;
  targets[1].User = "artist";
  targets[1].KeyFile = "/home/artist/.ssh/id";
  targets[1].KnownHosts = "/home/artist/.ssh/known_hosts";
  targets[1].AutoDeploy = true;
  ASSERT_TRUE(deploy::StoreTargets(path_, targets));
  auto got = deploy::LoadTargets(path_);
  ASSERT_TRUE(got) << got.error().text();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_TRUE(Same((*got)[0], targets[0]));
  EXPECT_TRUE(Same((*got)[1], targets[1]));
}

// Whatever the process's file-creation mask, the file is its owner's alone,
// and so is the log.
TEST_F(TargetFileTest, OnlyTheOwnerMayReadEvenUnderAnOpenMask) {
  // A mask of 0 takes no permission bits away, so a file created with a wider mode would show it
  // below.
  const mode_t saved = ::umask(0);
  ASSERT_TRUE(deploy::StoreTargets(path_, {Target("AAAAAAAAAAAAAA2", "one", "pw")}));
  ASSERT_TRUE(deploy::AppendHistory(deploy::HistoryPath(path_), {}));
  ::umask(saved);
  for (const std::string& p : {path_, deploy::HistoryPath(path_)}) {
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
    // The mask 07777 drops the file type from st_mode but keeps the set-user-ID, set-group-ID and
    // sticky bits, so these must be clear as well.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << p;
    EXPECT_EQ(st.st_uid, ::geteuid()) << p;
  }
}

// A reader that opened the file before a change keeps reading the old bytes
// whole (the new file is renamed into place, not written over the old), and
// nothing is left beside it.
TEST_F(TargetFileTest, AChangeReplacesTheFileWhole) {
  ASSERT_TRUE(deploy::StoreTargets(path_, {Target("AAAAAAAAAAAAAA2", "before", "old secret")}));
  const std::string before = testutil::ReadFile(path_);
  const int fd = ::open(path_.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(deploy::StoreTargets(path_, {Target("AAAAAAAAAAAAAA2", "after", "new secret")}));
  // The 16 spare bytes let the read return more than the old length, so bytes added to the old
  // file would show up too.
  std::string old(before.size() + 16, '\0');
  const ssize_t n = ::pread(fd, old.data(), old.size(), 0);
  ::close(fd);
  // A failed read returns -1, which as a size_t would be enormous; it becomes an empty string and
  // fails the comparison instead.
  old.resize(n > 0 ? static_cast<size_t>(n) : 0);
  EXPECT_EQ(old, before);
  auto got = deploy::LoadTargets(path_);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].Name, "after");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"website.db.targets.json"});
}

TEST_F(TargetFileTest, ADamagedFileSaysWhichFile) {
  // The first text is well-formed JSON with the type "ftp", the second breaks off after a number,
  // and the third only opens brackets, nested deep and never closed.
  for (const std::string& bytes : {std::string("{\"targets\": [{\"type\": \"ftp\"}]}"), std::string("{\"targets\": 3"),
                                   std::string("[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[")}) {
    testutil::WriteFile(path_, bytes);
    auto got = deploy::LoadTargets(path_);
    ASSERT_FALSE(got) << bytes;
    EXPECT_TRUE(got.error().text().starts_with("could not read deploy targets from " + path_ + ": "))
        << got.error().text();
  }
  // One byte above the size limit; only the refusal is checked here, not its wording.
  testutil::WriteFile(path_, std::string(deploy::kMaxTargetsFile + 1, ' '));
  EXPECT_FALSE(deploy::LoadTargets(path_));
}

TEST_F(TargetFileTest, TheLogGivesTheNewestFirstAndKeepsTheNewest) {
  const std::string log = deploy::HistoryPath(path_);
  // Five entries too many: times 1000 to 1004 must drop out, which leaves 1005, with Sent 5, as
  // the oldest.
  for (size_t i = 0; i < deploy::kMaxHistory + 5; ++i) {
    deploy::HistoryEntry e;
    e.Time = static_cast<std::int64_t>(1000 + i);
    e.TargetID = "AAAAAAAAAAAAAA2";
    e.TargetName = "one";
    e.OK = i % 2 == 1;
    e.Reason = e.OK ? "" : "no \"route\"\nto host";
    e.Sent = i;
    e.Bytes = 10 * i;
    ASSERT_TRUE(deploy::AppendHistory(log, e));
  }
  auto got = deploy::ReadHistory(log);
  ASSERT_TRUE(got) << got.error().text();
  ASSERT_EQ(got->size(), deploy::kMaxHistory);
  EXPECT_EQ(got->front().Time, static_cast<std::int64_t>(1000 + deploy::kMaxHistory + 4));
  EXPECT_EQ(got->back().Time, 1005);
  EXPECT_EQ(got->back().Sent, 5u);
  // The newest entry has index kMaxHistory + 4 and even indexes are failures, so this check and
  // the next hold only while kMaxHistory is even.
  EXPECT_FALSE(got->front().OK);
  EXPECT_EQ(got->front().Reason, "no \"route\"\nto host");
}

}  // namespace
