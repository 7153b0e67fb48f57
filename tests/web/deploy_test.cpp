// The console's Deploy section over HTTP: targets saved with their secrets
// kept out of the database, bad fields marked on the form, connection
// tests, deploys in the background with their status, and the log.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "deploy/fixture.h"
#include "deploy/history.h"
#include "deploy/job.h"
#include "deploy/knownhosts.h"
#include "deploy/sshd.h"
#include "deploy/targetfile.h"
#include "render/scheduler.h"
#include "stor/id.h"
#include "stor/post/post.h"
#include "stor/time.h"
#include "testutil/testutil.h"
#include "web/fixture.h"

namespace web {
namespace {

// The target most of these tests work with. Both form builders put the id in their first field, so
// a test that needs a second target takes the same form and overwrites form[0].
constexpr const char* kID = "AAAAAAAAAAAAAA2";
// Text that appears nowhere unless the secret itself is written.
constexpr const char* kSecret = "Zq9-secret-6b1d0c2e-never-stored";

// Sent with a request, this makes the console answer a bad save with the marked form page. The
// same post without it gets the reason as plain text.
const httplib::Headers kBrowser = {{"Accept", "text/html,application/xhtml+xml,*/*;q=0.8"}};

class DeployPagesTest : public ConsoleTest {
 protected:
  // Only "remote" is made here. Tests that deploy to "auto" or "manual" name folders that do not
  // exist yet, so their presence afterwards shows that a deploy wrote them.
  void SetUp() override {
    ConsoleTest::SetUp();
    std::filesystem::create_directories(dir_ / "remote");
  }

  // Worked out from the open database's path, so it cannot be called once a test has reset db_.
  std::string TargetsPath() const { return deploy::TargetsPath(db_->Path()); }

  // Reads the targets file afresh on each call, so checks see what a save really wrote. A file
  // that does not load fails the test as well as giving an empty list, so a check for no targets
  // cannot pass by a read error.
  std::vector<deploy::TargetConf> Stored() const {
    auto got = deploy::LoadTargets(TargetsPath());
    EXPECT_TRUE(got) << got.error().text();
    return got ? *got : std::vector<deploy::TargetConf>{};
  }

  // An empty secret stands for a form sent back with the secret box left blank, which keeps the
  // stored secret.
  static httplib::MultipartFormDataItems S3Form(const std::string& secret) {
    return {Field("id", kID),          Field("name", "Bucket"),       Field("type", "s3"),
            Field("endpoint", "https://s3.example.org"), Field("bucket", "my-site"), Field("region", "eu-west-1"),
            Field("access_key_id", "AKIAEXAMPLE"), Field("secret", secret), Field("path", "www")};
  }
  httplib::MultipartFormDataItems LocalForm(const std::string& name, const std::string& folder) const {
    return {Field("id", kID), Field("name", name), Field("type", "local"), Field("folder", folder),
            Field("path", "www/")};
  }

  // The status of the target's latest deploy once it has ended.
  nlohmann::json WaitForDeploy(const std::string& id) {
    // At most 600 polls with 100 ms between them, so about a minute plus the time of the requests.
    // A missing or non-200 answer ends the wait at once as a failure.
    for (int i = 0; i < 600; ++i) {
      auto res = Get("/admin/deploy/status/");
      if (!res || res->status != 200) break;
      EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
      const auto status = nlohmann::json::parse(res->body);
      // An empty phase means the target has not deployed yet, so the wait goes on. An earlier
      // deploy that has ended also meets this condition: a caller waiting for a later one must
      // know that it has begun, or it gets the old result back.
      if (status.contains(id) && !status[id]["running"].get<bool>() && status[id]["phase"] != "") return status[id];
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Does not stop the caller. The null value returned below has no phase, so a comparison with
    // "done" or "failed" fails there too.
    ADD_FAILURE() << "the deploy did not end";
    return {};
  }

  // Reaches the console through deploys_, which tests set before Start(). A test that leaves
  // deploys_ alone gets a console that answers 503 to connection tests and deploys.
  deploy::LocalJobRunner runner_;
};

// Whether any of the database's files (its journal included) holds text.
bool DatabaseHolds(const testutil::ScratchDir& dir, const std::string& db_name, const std::string& text) {
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename();
    // Matching on the start of the name takes in files that sit beside the database under a longer
    // name: for "site.db", "site.db-journal" is read too. The targets and deploys files share that
    // start but are no part of the database, and the targets file is where the secret belongs, so
    // they are left out.
    if (!name.starts_with(db_name) || name.starts_with(db_name + ".targets") || name.starts_with(db_name + ".deploys")) {
      continue;
    }
    if (testutil::ReadFile(e.path()).find(text) != std::string::npos) return true;
  }
  return false;
}

// Takes one target through the life of its secret: saved with one, saved again with the box blank,
// asked to clear it while the type still needs it, then changed to a type that has none.
TEST_F(DeployPagesTest, ASecretGoesToTheOwnersFileNeverToTheDatabaseNorThePage) {
  Start();
  auto saved = Post("/admin/deploy/save/", S3Form(kSecret));
  ASSERT_EQ(saved->status, 302) << saved->body;
  EXPECT_EQ(saved->get_header_value("Location"), std::string("/admin/deploy/?saved#target-") + kID);

  struct stat st {};
  ASSERT_EQ(::stat(TargetsPath().c_str(), &st), 0);
  // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type.
  // 0600 means that the owner reads and writes and nobody else does either.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(testutil::ReadFile(TargetsPath()).find(kSecret) != std::string::npos);
  // Everything the database holds is flushed to its files by closing it.
  const std::string db_name = std::filesystem::path(db_->Path()).filename();
  // Looks first for text known to be in the database. If the name matched no file, the search for
  // the secret below would find nothing and pass without having read anything.
  ASSERT_TRUE(DatabaseHolds(dir_, db_name, "https://art.example")) << "the check reads the database's files";
  EXPECT_FALSE(DatabaseHolds(dir_, db_name, kSecret));

  // The list and the edit form are both checked, as each is built from the stored target that
  // holds the secret.
  for (const std::string& path : {std::string("/admin/deploy/"), std::string("/admin/deploy/edit/") + kID + "/"}) {
    auto page = Get(path, kBrowser);
    ASSERT_EQ(page->status, 200) << path;
    EXPECT_FALSE(Has(page->body, kSecret)) << path;
  }
  EXPECT_TRUE(Has(Get(std::string("/admin/deploy/edit/") + kID + "/")->body, "A secret is set."));

  // Saved again without one: kept. Cleared: gone, and the form says so.
  ASSERT_EQ(Post("/admin/deploy/save/", S3Form(""))->status, 302);
  ASSERT_EQ(Stored().size(), 1u);
  // The page does not send the secret back to the browser, so a blank box has to mean "unchanged";
  // otherwise each edit of another field would wipe it.
  EXPECT_EQ(Stored()[0].Secret, kSecret);
  auto form = S3Form("");
  form.push_back(Field("clear_secret", "on"));
  auto cleared = Post("/admin/deploy/save/", form);
  EXPECT_EQ(cleared->status, 400) << "an S3 target needs its secret key";
  // The same id saved as another type replaces the S3 target, so Stored()[0] is still the one to
  // look at.
  form = LocalForm("Bucket", dir_ / "remote");
  ASSERT_EQ(Post("/admin/deploy/save/", form)->status, 302);
  EXPECT_EQ(Stored()[0].Secret, "") << "a secret of another kind is not kept";
  EXPECT_TRUE(Has(Get(std::string("/admin/deploy/edit/") + kID + "/")->body, "No secret is set."));

  db_.reset();  // closed: every page of it is in its file
  // This second search covers the saves made since the first one as well.
  EXPECT_FALSE(DatabaseHolds(dir_, db_name, kSecret));
}

TEST_F(DeployPagesTest, ABadFieldIsMarkedAndNothingIsStored) {
  Start();
  // One field to spoil, the value to put in it, and the target type under which that field is
  // checked.
  struct Case {
    const char* field;
    std::string value;
    const char* type;
  };
  // Among the values are a port above 65535, a number with a letter after it, a user that starts
  // with a dash as ssh's options do, a key file and a folder that are not absolute, and a path
  // that climbs out of its folder.
  const std::vector<Case> cases = {
      {"host", "two words", "sftp"},        {"port", "70000", "sftp"},       {"port", "22x", "sftp"},
      {"user", "-oProxyCommand=x", "sftp"}, {"key_file", "id_rsa", "sftp"},  {"endpoint", "ftp://x.org", "s3"},
      {"bucket", "My_Bucket", "s3"},        {"region", "eu west", "s3"},     {"folder", "relative/path", "local"},
      {"path", "../../etc", "local"},       {"name", "", "local"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + "=" + c.value);
    // Carries the fields of all three types with usable values, so that after the replacement
    // below the spoiled field is the one at fault.
    httplib::MultipartFormDataItems form = {
        Field("id", kID),           Field("name", "Target"),      Field("type", c.type),
        Field("host", "ssh.example.org"), Field("port", "22"),     Field("user", "artist"),
        Field("key_file", "/home/artist/.ssh/id"), Field("endpoint", "https://s3.example.org"),
        Field("bucket", "site"),    Field("region", ""),           Field("access_key_id", "KEY"), Field("secret", "s"),
        Field("folder", "/srv/www"), Field("path", "")};
    for (auto& f : form) {
      if (f.name == c.field) f.content = c.value;
    }
    auto page = Post("/admin/deploy/save/", form, kBrowser);
    EXPECT_EQ(page->status, 400);
    // For the port this is id="port-fault", the message, and aria-describedby="port-fault" on the
    // input, which ties the two together for screen readers.
    EXPECT_TRUE(Has(page->body, std::string("id=\"") + c.field + "-fault\"")) << page->body;
    EXPECT_TRUE(Has(page->body, std::string("aria-describedby=\"") + c.field + "-fault\""));
    // The empty name is left out, since value="" could come from another blank field and would
    // prove nothing.
    if (!c.value.empty()) {
      EXPECT_TRUE(Has(page->body, "value=\"" + c.value + "\"")) << "what was typed is kept";
    }
    // A client that is no browser reads why.
    auto plain = Post("/admin/deploy/save/", form);
    EXPECT_EQ(plain->status, 400);
    EXPECT_TRUE(Has(plain->body, std::string("deploy target ") + c.field + ": ")) << plain->body;
  }
  // Each case was posted twice, once as a browser and once not, and none of those posts may leave
  // a target behind.
  EXPECT_TRUE(Stored().empty());

  // Two targets cannot share a name.
  ASSERT_EQ(Post("/admin/deploy/save/", LocalForm("Same", dir_ / "remote"))->status, 302);
  auto form = LocalForm("Same", dir_ / "remote");
  // With the first id this would be an edit of the same target and no clash, so another id is
  // needed.
  form[0].content = "AAAAAAAAAAAAAA3";
  auto clash = Post("/admin/deploy/save/", form, kBrowser);
  EXPECT_EQ(clash->status, 400);
  EXPECT_TRUE(Has(clash->body, "name-fault"));
  EXPECT_EQ(Stored().size(), 1u);
}

TEST_F(DeployPagesTest, TestDeployAndTheLogForAFolder) {
  deploys_ = &runner_;
  Start();
  ASSERT_EQ(Post("/admin/deploy/save/", LocalForm("Folder", dir_ / "remote"))->status, 302);
  EXPECT_EQ(Stored()[0].Path, "www") << "the path is kept without its closing slash";

  auto tested = Post(std::string("/admin/deploy/test/") + kID + "/", {});
  ASSERT_EQ(tested->status, 302);
  // SetUp made "remote" but not the "www" inside it. The target can be reached all the same, and
  // the deploy that follows makes the folder.
  EXPECT_TRUE(Has(Get("/admin/deploy/")->body, "Connected: the folder does not exist yet"));

  auto started = Post(std::string("/admin/deploy/run/") + kID + "/", {});
  ASSERT_EQ(started->status, 302);
  EXPECT_EQ(started->get_header_value("Location"), std::string("/admin/deploy/#target-") + kID);
  auto status = WaitForDeploy(kID);
  EXPECT_EQ(status["phase"], "done") << status.dump();
  // Without this, the totals compared below could agree at zero with nothing sent.
  EXPECT_GT(status["files_total"].get<int>(), 0);
  EXPECT_EQ(status["files_done"], status["files_total"]);
  EXPECT_EQ(status["bytes_done"], status["bytes_total"]);
  EXPECT_EQ(testutil::ReadFile(dir_ / "remote/www/index.html"), testutil::ReadFile(dest_ + "/index.html"));

  // Nothing changed: the next deploy sends nothing and keeps everything.
  ASSERT_EQ(Post(std::string("/admin/deploy/run/") + kID + "/", {})->status, 302);
  EXPECT_EQ(WaitForDeploy(kID)["phase"], "done");
  auto log = deploy::ReadHistory(deploy::HistoryPath(TargetsPath()));
  ASSERT_TRUE(log);
  ASSERT_EQ(log->size(), 2u);
  // The newest deploy comes first in the log: [0] is the second run and [1] the first.
  EXPECT_TRUE((*log)[0].OK);
  EXPECT_EQ((*log)[0].Sent, 0u);
  // If the first run sent 12 files, the second has to report 0 sent and the same 12 kept.
  EXPECT_EQ((*log)[0].Kept, (*log)[1].Sent);
  EXPECT_GT((*log)[1].Sent, 0u);
  const std::string page = Get("/admin/deploy/")->body;
  // The cell after the name is the number of files sent, so both runs have to show up as rows of
  // their own.
  EXPECT_TRUE(Has(page, "<td>Folder</td><td>0</td>")) << page;
  EXPECT_TRUE(Has(page, "<td>Folder</td><td>" + std::to_string((*log)[1].Sent) + "</td>"));
}

TEST_F(DeployPagesTest, AFailedDeployIsLoggedWithItsReasonInTheTargetsName) {
  deploys_ = &runner_;
  Start();
  // A plain file where the folder should be, so no "www" can be made below it. The save still
  // accepts the path, and the trouble shows only when the deploy runs.
  testutil::WriteFile(dir_ / "not-a-folder", "x");
  ASSERT_EQ(Post("/admin/deploy/save/", LocalForm("Broken", dir_ / "not-a-folder"))->status, 302);
  ASSERT_EQ(Post(std::string("/admin/deploy/run/") + kID + "/", {})->status, 302);
  auto status = WaitForDeploy(kID);
  EXPECT_EQ(status["phase"], "failed");
  const std::string result = status["result"];
  EXPECT_TRUE(result.starts_with("deploy to Broken failed: ")) << result;
  auto log = deploy::ReadHistory(deploy::HistoryPath(TargetsPath()));
  ASSERT_TRUE(log);
  ASSERT_EQ(log->size(), 1u);
  EXPECT_FALSE((*log)[0].OK);
  // The log and the status page carry the same text, so the reason can still be read after a later
  // deploy has replaced the status.
  EXPECT_EQ((*log)[0].Reason, result);
  EXPECT_TRUE(Has(Get("/admin/deploy/")->body, "Failed: deploy to Broken failed: "));
}

// The relative paths of the files below dir whose bytes hold text.
std::set<std::string> FilesHolding(const std::string& dir, const std::string& text) {
  std::set<std::string> out;
  // A folder that no deploy has made yet counts as holding nothing. The polling loops rely on
  // this, as the directory iterator would throw on a missing path.
  if (!std::filesystem::exists(dir)) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.is_regular_file() && testutil::ReadFile(e.path()).find(text) != std::string::npos) {
      // Paths relative to dir let the set from the generated site be compared directly with the
      // set from a deployed copy.
      out.insert(std::filesystem::relative(e.path(), dir).string());
    }
  }
  return out;
}

// Saves in a row go out in one deploy to the targets that deploy after
// saves, and to no other.
TEST_F(DeployPagesTest, SavesGoOutTogetherToTargetsThatDeployAfterSaves) {
  deploys_ = &runner_;
  Start();
  auto form = LocalForm("Auto", dir_ / "auto");
  // Sent as a ticked checkbox is. The second form leaves the field out, which stores the target
  // with AutoDeploy off.
  form.push_back(Field("auto_deploy", "on"));
  ASSERT_EQ(Post("/admin/deploy/save/", form)->status, 302);
  form = LocalForm("Manual", dir_ / "manual");
  form[0].content = "AAAAAAAAAAAAAA3";
  ASSERT_EQ(Post("/admin/deploy/save/", form)->status, 302);
  ASSERT_TRUE(Stored()[0].AutoDeploy);
  ASSERT_FALSE(Stored()[1].AutoDeploy);

  // The two saves follow each other without a wait, so that the second arrives before the deploy
  // for the first has gone out.
  for (const auto& [id, name] : {std::pair{"AAAAAAAAAAAAAB2", "Cerulean"}, std::pair{"AAAAAAAAAAAAAB3", "Vermilion"}}) {
    ASSERT_EQ(Post("/admin/tag/save/", {Field("id", id), Field("name", name)})->status, 302);
  }
  // Nothing is posted to the run page here. The phase stays empty, and the wait goes on, until the
  // deploy set off by the saves has ended.
  EXPECT_EQ(WaitForDeploy(kID)["phase"], "done");
  auto log = deploy::ReadHistory(deploy::HistoryPath(TargetsPath()));
  ASSERT_TRUE(log);
  ASSERT_EQ(log->size(), 1u) << "one deploy for both saves";
  EXPECT_EQ((*log)[0].TargetName, "Auto");
  for (const std::string name : {"Cerulean", "Vermilion"}) {
    const auto published = FilesHolding(dest_, name);
    // Two empty sets would compare equal below, so the name has to be on some page of the
    // generated site first.
    EXPECT_FALSE(published.empty()) << name;
    EXPECT_EQ(FilesHolding(dir_ / "auto/www", name), published) << name;
  }
  auto status = nlohmann::json::parse(Get("/admin/deploy/status/")->body);
  EXPECT_EQ(status["AAAAAAAAAAAAAA3"]["phase"], "") << "the other target deploys only when asked";
  EXPECT_FALSE(std::filesystem::exists(dir_ / "manual"));

  // A later save goes out with a deploy of its own.
  ASSERT_EQ(Post("/admin/tag/save/", {Field("id", "AAAAAAAAAAAAAB4"), Field("name", "Ochre")})->status, 302);
  // The first deploy's "done" still stands at this point and WaitForDeploy would return it at
  // once. Waiting for the new text in the folder shows that the second deploy is under way.
  for (int i = 0; i < 600 && FilesHolding(dir_ / "auto/www", "Ochre").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(FilesHolding(dir_ / "auto/www", "Ochre"), FilesHolding(dest_, "Ochre"));
  EXPECT_EQ(WaitForDeploy(kID)["phase"], "done");
  log = deploy::ReadHistory(deploy::HistoryPath(TargetsPath()));
  ASSERT_TRUE(log);
  EXPECT_EQ(log->size(), 2u);
}

// Export's Generate writes the whole site again: it goes out as a save does.
TEST_F(DeployPagesTest, GeneratingTheSiteGoesOutToTargetsThatDeployAfterSaves) {
  deploys_ = &runner_;
  Start();
  auto form = LocalForm("Auto", dir_ / "auto");
  form.push_back(Field("auto_deploy", "on"));
  ASSERT_EQ(Post("/admin/deploy/save/", form)->status, 302);
  // Posts the folder the console already publishes to, so the pages generated are the ones the
  // deploy then copies.
  ASSERT_EQ(Post("/admin/export/gen/", {Field("dest_path", dest_)})->status, 302);
  EXPECT_EQ(WaitForDeploy(kID)["phase"], "done");
  auto log = deploy::ReadHistory(deploy::HistoryPath(TargetsPath()));
  ASSERT_TRUE(log);
  EXPECT_EQ(log->size(), 1u);
  EXPECT_EQ(testutil::ReadFile(dir_ / "auto/www/index.html"), testutil::ReadFile(dest_ + "/index.html"));
}

// A scheduled post that comes due while the console runs goes out to the
// targets that deploy after saves, with no save to set it off.
TEST_F(DeployPagesTest, APostThatComesDueGoesOutToTargetsThatDeployAfterSaves) {
  render::Scheduler scheduler(*renderer_, *db_);
  // The console is given the address of a local object, which is why the end of this test takes
  // the console down by hand.
  scheduler_ = &scheduler;
  deploys_ = &runner_;
  Start();
  auto form = LocalForm("Auto", dir_ / "auto");
  form.push_back(Field("auto_deploy", "on"));
  ASSERT_EQ(Post("/admin/deploy/save/", form)->status, 302);
  {
    // Saved straight through the database and not by a request, so the console sees no save that
    // could set off a deploy.
    stor::post::Post p;
    p.ID = stor::NewID();
    p.Name = "Dawn chorus";
    p.Body = "Birds at five.";
    // Two seconds ahead: still in the future when it is saved, and due soon enough for the loop
    // below to see it published.
    p.Pub = stor::NullTime{stor::Time::FromUnix(stor::Time::Now().Unix() + 2), true};
    auto tx = db_->Begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(p.Save(*tx));
    ASSERT_TRUE(tx->Commit());
  }
  // Started only after the commit, so the post is already in the database when the scheduler
  // begins.
  scheduler.Start();
  for (int i = 0; i < 600 && FilesHolding(dir_ / "auto/www", "Dawn chorus").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_FALSE(FilesHolding(dir_ / "auto/www", "Dawn chorus").empty());
  EXPECT_EQ(WaitForDeploy(kID)["phase"], "done");
  scheduler.Stop();
  // The console goes before the scheduler it was told of.
  ConsoleTest::TearDown();
  // The scheduler is destroyed when this body returns, before the framework's own TearDown, so the
  // console is let go here. ConsoleTest::TearDown therefore runs twice in this test and has to
  // bear it.
  console_.reset();
}

// The fingerprints an SFTP target's page shows after a test, in order.
std::vector<std::string> ShownFingerprints(const std::string& page) {
  std::vector<std::string> out;
  const std::string mark = "name=\"fingerprint\" value=\"";
  // Each round takes the text from the end of the mark to the next quote, then searches on from
  // one character past the last match, so several fingerprints come out in page order.
  for (size_t at = page.find(mark); at != std::string::npos; at = page.find(mark, at + 1)) {
    const size_t start = at + mark.size();
    out.push_back(page.substr(start, page.find('"', start) - start));
  }
  return out;
}

// An SFTP target that names no known hosts file: the first test shows the
// server's key fingerprints, and only once the owner trusts them do tests
// and deploys reach it; a server showing another key later is refused.
TEST_F(DeployPagesTest, AnSftpServersKeyIsTrustedOnTheOwnersWordAndAChangeIsRefused) {
  deploytest::IsolateRclone(dir_);
  deploytest::SftpServer sftp;
  ASSERT_EQ(sftp.error(), "");
  deploys_ = &runner_;
  Start();
  const httplib::MultipartFormDataItems form = {
      Field("id", kID),          Field("name", "Host"), Field("type", "sftp"),          Field("host", "127.0.0.1"),
      Field("port", std::to_string(sftp.port())),        Field("user", sftp.user()), Field("key_file", sftp.key_file()),
      Field("path", sftp.root())};
  ASSERT_EQ(Post("/admin/deploy/save/", form)->status, 302);
  // The console's own file of trusted keys. It must not exist until the owner confirms, so its
  // absence is the proof used below that nothing was trusted.
  const std::string known = deploy::KnownHostsPath(db_->Path());
  const std::string name = "[127.0.0.1]:" + std::to_string(sftp.port());
  const std::string test = std::string("/admin/deploy/test/") + kID + "/";
  const std::string trust = std::string("/admin/deploy/trust/") + kID + "/";
  const std::string run = std::string("/admin/deploy/run/") + kID + "/";

  // Not trusted yet: a deploy fails and says what to do.
  ASSERT_EQ(Post(run, {})->status, 302);
  auto status = WaitForDeploy(kID);
  EXPECT_EQ(status["phase"], "failed");
  EXPECT_EQ(status["result"], "deploy to Host failed: " + deploy::UnknownKeyText(name));

  ASSERT_EQ(Post(test, {})->status, 302);
  std::string page = Get("/admin/deploy/", kBrowser)->body;
  EXPECT_TRUE(Has(page, "is not trusted yet")) << page;
  EXPECT_TRUE(Has(page, "Trust this server key"));
  const std::string host_key = sftp.host_key();
  const size_t sp = host_key.find(' ');
  // The key line reads "type key comment", and its first two words are taken. In "ssh-ed25519 AAAA
  // me" sp is 11, the key starts at 12 and the next space is at 16, so its length is 16 - 11 - 1 =
  // 4.
  const deploy::HostKey server_key{host_key.substr(0, sp),
                                   host_key.substr(sp + 1, host_key.find(' ', sp + 1) - sp - 1)};
  const std::vector<std::string> shown = ShownFingerprints(page);
  ASSERT_EQ(shown, std::vector<std::string>{server_key.Fingerprint()}) << page;
  EXPECT_TRUE(Has(page, ">" + server_key.Fingerprint() + "<")) << "shown to read, not only in the form";
  // Testing only shows the key; it writes nothing.
  EXPECT_FALSE(std::filesystem::exists(known));

  // A confirmation of other fingerprints than those shown trusts nothing.
  ASSERT_EQ(Post(trust, {Field("fingerprint", "SHA256:somethingelse")})->status, 302);
  // The answer is a redirect even when the confirmation is turned down, so the file and the
  // message on the page are what tell.
  EXPECT_FALSE(std::filesystem::exists(known));
  EXPECT_TRUE(Has(Get("/admin/deploy/")->body, "These keys were not the ones shown"));

  // Nor does one after the target was pointed at another server.
  ASSERT_EQ(Post(test, {})->status, 302);
  auto moved = form;
  for (auto& f : moved) {
    // Only the port changes. The fingerprint confirmed next is the right one for the server that
    // was tested, but the target no longer points there.
    if (f.name == "port") f.content = std::to_string(deploytest::FreePort());
  }
  ASSERT_EQ(Post("/admin/deploy/save/", moved)->status, 302);
  ASSERT_EQ(Post(trust, {Field("fingerprint", shown[0])})->status, 302);
  EXPECT_FALSE(std::filesystem::exists(known));
  ASSERT_EQ(Post("/admin/deploy/save/", form)->status, 302);

  // With the target back as it was, a new test shows the key again before the confirmation that is
  // meant to succeed.
  ASSERT_EQ(Post(test, {})->status, 302);
  ASSERT_EQ(Post(trust, {Field("fingerprint", shown[0])})->status, 302);
  struct stat st {};
  ASSERT_EQ(::stat(known.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  // The whole file is compared, so the earlier confirmations that were turned down cannot have
  // left a line in it.
  EXPECT_EQ(testutil::ReadFile(known), name + " " + server_key.type + " " + server_key.key + "\n");
  page = Get("/admin/deploy/")->body;
  // No test is posted between the confirmation and this page, so the result shown comes from the
  // confirmation itself.
  EXPECT_TRUE(Has(page, "Connected: the folder holds 0 entries.")) << "tested again once trusted";
  EXPECT_FALSE(Has(page, "Trust this server key"));

  ASSERT_EQ(Post(run, {})->status, 302);
  status = WaitForDeploy(kID);
  ASSERT_EQ(status["phase"], "done") << status.dump();
  const std::string deployed = testutil::ReadFile(sftp.root() + "/index.html");
  EXPECT_EQ(deployed, testutil::ReadFile(dest_ + "/index.html"));

  // The server now shows another key than the trusted one.
  auto made = testutil::RunProgram({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", dir_ / "other"},
                                   "/", {{"PATH", "/usr/bin:/bin"}});
  ASSERT_EQ(made.status, 0) << made.output;
  const std::string other = testutil::ReadFile(dir_ / "other.pub");
  // The server keeps its key and the trusted entry is swapped for a new one, which gives the same
  // mismatch. The cut at the second space keeps the type and key of the .pub line and drops its
  // comment.
  testutil::WriteFile(known, name + " " + other.substr(0, other.find(' ', other.find(' ') + 1)) + "\n");
  // A mark in place of the deployed page: if the refused deploy wrote anything here, the last
  // check would no longer find it.
  testutil::WriteFile(sftp.root() + "/index.html", "as it was");
  ASSERT_EQ(Post(test, {})->status, 302);
  page = Get("/admin/deploy/")->body;
  EXPECT_TRUE(Has(page, "showed another key than the one trusted for it")) << page;
  EXPECT_TRUE(Has(page, "impostor"));
  // Trusting a first key takes one button. A changed key must not offer the same button, or the
  // refusal could be clicked away.
  EXPECT_FALSE(Has(page, "Trust this server key")) << "a changed key is not offered for trust";
  ASSERT_EQ(Post(run, {})->status, 302);
  status = WaitForDeploy(kID);
  EXPECT_EQ(status["phase"], "failed");
  EXPECT_EQ(status["result"], "deploy to Host failed: " + deploy::ChangedKeyText(name));
  EXPECT_EQ(testutil::ReadFile(sftp.root() + "/index.html"), "as it was") << "nothing changed on the remote";
}

TEST_F(DeployPagesTest, UnknownAndMalformedTargetsAndAConsoleThatCannotDeploy) {
  // No runner is given to this console. Saving, editing and deleting targets still work, as they
  // only touch the targets file.
  Start();
  ASSERT_EQ(Post("/admin/deploy/save/", LocalForm("Folder", dir_ / "remote"))->status, 302);
  // Well formed but belonging to no target, which sets the 404 answers apart from the 400 for an
  // id that cannot be read.
  const std::string missing = "AAAAAAAAAAAAAA9";
  // The rows also fix the order of the checks. Without a runner, an unknown id still gets 404 and
  // a malformed one 400; only a target that exists gets as far as the 503.
  ExpectErrors({
      {"edit unknown", [&] { return Get("/admin/deploy/edit/" + missing + "/"); }, 404, "deploy target " + missing},
      {"test unknown", [&] { return Post("/admin/deploy/test/" + missing + "/", {}); }, 404, "deploy target "},
      {"run unknown", [&] { return Post("/admin/deploy/run/" + missing + "/", {}); }, 404, "deploy target "},
      {"delete unknown", [&] { return Post("/admin/deploy/delete/" + missing + "/", {}); }, 404, "deploy target "},
      {"ask to delete unknown", [&] { return Get("/admin/deploy/delete/" + missing + "/"); }, 404, "deploy target "},
      {"malformed", [&] { return Post("/admin/deploy/run/not-an-id/", {}); }, 400, "id: "},
      {"save malformed", [&] { return Post("/admin/deploy/save/", {Field("id", "x")}); }, 400, "id: "},
      {"test without a runner", [&] { return Post(std::string("/admin/deploy/test/") + kID + "/", {}); }, 503,
       "this console cannot reach deploy targets"},
      {"run without a runner", [&] { return Post(std::string("/admin/deploy/run/") + kID + "/", {}); }, 503,
       "this console cannot reach deploy targets"},
  });
  // The edit page's Delete asks first; asking deletes nothing.
  const std::string ask = std::string("/admin/deploy/delete/") + kID + "/";
  auto edit = Get(std::string("/admin/deploy/edit/") + kID + "/");
  ASSERT_EQ(edit->status, 200);
  EXPECT_NE(edit->body.find("href=\"" + ask + "\""), std::string::npos);
  // The same address serves both steps: GET shows the question, and only the POST from its form
  // removes the target.
  auto asked = Get(ask);
  ASSERT_EQ(asked->status, 200);
  EXPECT_NE(asked->body.find("Delete deploy target Folder"), std::string::npos);
  EXPECT_NE(asked->body.find("<form method=\"post\" action=\"" + ask + "\">"), std::string::npos);
  EXPECT_EQ(Stored().size(), 1u);
  auto gone = Post(ask, {});
  EXPECT_EQ(gone->status, 302);
  EXPECT_TRUE(Stored().empty());
}

}  // namespace
}  // namespace web
