// Runs the real program, as root where the test needs root and as the
// unprivileged user "nobody" where it needs an ordinary user.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <regex>

#include <pugixml.hpp>

#include "img/codec.h"
#include "stor/db.h"
#include "stor/post/post.h"
#include "testutil/db.h"
#include "testutil/images.h"
#include "util/reader.h"
#include "testutil/testutil.h"

namespace {

namespace fs = std::filesystem;
using testutil::RunProgram;
using testutil::ScratchDir;

// A port that was free a moment ago.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

struct Nobody {
  uid_t uid;
  gid_t gid;
};

Nobody LookupNobody() {
  struct passwd* pw = ::getpwnam("nobody");
  if (pw == nullptr) throw std::runtime_error("no user nobody");
  return {pw->pw_uid, pw->pw_gid};
}

// A scratch folder that "nobody" can use, holding a copy of the program
// that "nobody" can run wherever the build folder lives.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
    nobody_ = LookupNobody();
    fs::permissions(dir_.path(), fs::perms(0755));
    bin_ = dir_ / "plinthwick";
    fs::copy_file(PLINTHWICK_BIN, bin_);
    fs::permissions(bin_, fs::perms(0755));
    site_ = dir_ / "site";
    fs::create_directory(site_);
  }

  void GiveToNobody(const std::string& path) {
    ASSERT_EQ(::chown(path.c_str(), nobody_.uid, nobody_.gid), 0) << path;
  }

  // Runs the program as root.
  testutil::ProgramRun AsRoot(std::vector<std::string> args, std::map<std::string, std::string> env = {},
                              const std::function<void(pid_t)>& during = {}) {
    args.insert(args.begin(), bin_);
    return RunProgram(args, site_, env, during);
  }

  // Runs the program as nobody, with cwd as its working directory.
  testutil::ProgramRun AsNobody(std::vector<std::string> args, const std::string& cwd,
                                std::map<std::string, std::string> env = {}) {
    std::vector<std::string> argv = {"/usr/bin/setpriv", "--reuid=" + std::to_string(nobody_.uid),
                                     "--regid=" + std::to_string(nobody_.gid), "--clear-groups", bin_};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, cwd, env);
  }

  static std::string Version(const std::string& db_path) {
    auto db = stor::DB::Open(db_path).value();
    std::string v;
    auto st = db->QueryRow("SELECT db FROM version").Scan(v);
    return st ? v : "error: " + st.error().text();
  }

  ScratchDir dir_;
  Nobody nobody_{};
  std::string bin_, site_;
};

TEST_F(ProgramTest, HelpAndBadOptions) {
  auto help = AsRoot({"-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("path to website database"), std::string::npos) << help.output;

  auto unknown = AsRoot({"-nope", "-db", "x.db"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.output.find("flag provided but not defined: -nope"), std::string::npos) << unknown.output;
  EXPECT_NE(unknown.output.find("address for HTTP server"), std::string::npos) << unknown.output;
}

TEST_F(ProgramTest, RootDropsIntoTheDatabaseFolderAsItsOwner) {
  // A stale file from an earlier run must be gone afterwards; with TMPDIR
  // unset the temporary folder is /tmp/plinthwick inside the new root.
  fs::create_directories(site_ + "/tmp/plinthwick");
  testutil::WriteFile(site_ + "/tmp/plinthwick/stale", "old");
  GiveToNobody(site_);
  GiveToNobody(site_ + "/tmp");
  GiveToNobody(site_ + "/tmp/plinthwick");
  GiveToNobody(site_ + "/tmp/plinthwick/stale");
  testutil::WriteFile(site_ + "/website.db", "");
  GiveToNobody(site_ + "/website.db");

  // The console serves the website and its pages until SIGTERM ends it.
  const int port = FreePort();
  std::string home, front;
  auto run = AsRoot({"-db", site_ + "/website.db", "-http", "127.0.0.1:" + std::to_string(port)}, {},
                    [&](pid_t pid) {
                      httplib::Client c("127.0.0.1", port);
                      for (int i = 0; i < 600 && home.empty(); ++i) {
                        if (auto res = c.Get("/admin/"); res && res->status == 200) {
                          home = res->body;
                        } else {
                          std::this_thread::sleep_for(std::chrono::milliseconds(100));
                        }
                      }
                      if (auto res = c.Get("/")) front = res->body;
                      ::kill(pid, SIGTERM);
                    });
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(home.find("Welcome to the Plinthwick app!"), std::string::npos) << run.output;
  EXPECT_NE(front.find("<title>Welcome to my Website! | "), std::string::npos) << front;
  EXPECT_NE(run.output.find("msg=\"Running web server...\" url=http://127.0.0.1:" + std::to_string(port) + "/admin/"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("msg=\"web server stopped\""), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("msg=\"Chroot to DB directory...\" dir=" + site_), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("msg=\"Opening website database...\" path=website.db"), std::string::npos);

  struct stat st {};
  ASSERT_EQ(::stat((site_ + "/tmp/plinthwick").c_str(), &st), 0) << "temporary folder not made in the new root";
  EXPECT_EQ(st.st_uid, nobody_.uid);  // made after the switch, so made by nobody
  EXPECT_EQ(st.st_gid, nobody_.gid);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_FALSE(fs::exists(site_ + "/tmp/plinthwick/stale"));
  EXPECT_EQ(Version(site_ + "/website.db"), "2026.10.04");

  // The website lands in the new root, written by nobody.
  for (const char* file : {"/www/index.html", "/www/robots.txt", "/www/theme.css", "/www/-/index.html"}) {
    struct stat fst {};
    ASSERT_EQ(::stat((site_ + file).c_str(), &fst), 0) << file << "\n" << run.output;
    EXPECT_EQ(fst.st_uid, nobody_.uid) << file;
    EXPECT_EQ(fst.st_mode & 07777, 0640u) << file;
  }
  EXPECT_NE(testutil::ReadFile(site_ + "/www/index.html").find("<title>Welcome to my Website! | "), std::string::npos);
}

// The capability lines and the no-new-privileges flag of every thread of
// the process, as "<field>: <value>" lines.
std::vector<std::string> ThreadPowers(pid_t pid) {
  std::vector<std::string> out;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::istringstream status(testutil::ReadFile(task.path() / "status"));
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("Cap") || line.starts_with("NoNewPrivs:")) out.push_back(line);
    }
  }
  return out;
}

TEST_F(ProgramTest, RootOnARootOwnedDatabaseKeepsNoCapabilities) {
  // Owned by root: the process stays user 0 inside the new root, so it must
  // hold no capability that would let it leave (chroot, mknod, mount).
  testutil::WriteFile(site_ + "/website.db", "");
  const int port = FreePort();
  std::vector<std::string> powers;
  auto run = AsRoot({"-db", site_ + "/website.db", "-http", "127.0.0.1:" + std::to_string(port)}, {},
                    [&](pid_t pid) {
                      httplib::Client c("127.0.0.1", port);
                      bool up = false;
                      for (int i = 0; i < 600 && !up; ++i) {
                        auto res = c.Get("/admin/");
                        up = res && res->status == 200;
                        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                      }
                      if (up) powers = ThreadPowers(pid);
                      ::kill(pid, SIGTERM);
                    });
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_FALSE(powers.empty()) << run.output;
  for (const auto& line : powers) {
    if (line.starts_with("NoNewPrivs:")) {
      EXPECT_EQ(line, "NoNewPrivs:\t1");
    } else {
      EXPECT_TRUE(line.ends_with("\t0000000000000000")) << line;
    }
  }
  EXPECT_NE(run.output.find("msg=\"Dropping root's capabilities...\""), std::string::npos) << run.output;
  EXPECT_NE(testutil::ReadFile(site_ + "/www/index.html").find("<title>Welcome to my Website! | "), std::string::npos);
}

// Every file below root, relative to it, in byte order.
std::vector<std::string> FileList(const std::string& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The files at published paths below www that are not whole: pictures
// that do not decode, pages that do not end their document, RSS that does
// not parse. Temporary files of an unfinished write are not published.
std::vector<std::string> Partial(const std::string& www) {
  std::vector<std::string> bad;
  for (const auto& rel : FileList(www)) {
    if (fs::path(rel).filename().string().starts_with(".tmp-")) continue;
    const std::string bytes = testutil::ReadFile(www + "/" + rel);
    const std::string ext = fs::path(rel).extension().string();
    bool whole = true;
    if (ext == ".webp" || ext == ".png" || ext == ".jpg") {
      whole = img::Decode("image/" + std::string(ext == ".jpg" ? "jpeg" : ext.substr(1)), bytes).has_value();
    } else if (ext == ".html" && bytes == "Nothing to see here!") {
      // the placeholder of the folder of permalinks
    } else if (ext == ".html") {
      whole = bytes.find("</html>") != std::string::npos && bytes.find_last_not_of(" \n") + 1 ==
                                                                  bytes.rfind("</html>") + std::string("</html>").size();
    } else if (ext == ".rss") {
      pugi::xml_document doc;
      whole = doc.load_string(bytes.c_str()) && doc.child("rss");
    }
    if (!whole) bad.push_back(rel);
  }
  return bad;
}

TEST_F(ProgramTest, APassKilledAtAnyMomentLeavesNoPartialFile) {
  // A site of pictures, so that a pass takes long enough to be cut short.
  {
    testutil::LogCapture quiet;
    auto db = testutil::MigratedDB(dir_, "site/website.db");
    auto tx = db->Begin();
    ASSERT_TRUE(tx);
    for (int i = 0; i < 8; ++i) {
      stor::post::Post p;
      p.ID = stor::NewID();
      p.Name = "Picture " + std::to_string(i);
      p.Body = "A *photo*, number " + std::to_string(i) + ".";
      p.Pub = stor::NullTime{stor::Time::FromUnix(stor::Time::Now().Unix() - 3600 * (i + 1)), true};
      util::Context ctx;
      util::MemReader r(testutil::SaveAs(testutil::Photo(1600, 1200), ".jpg"));
      ASSERT_TRUE(p.Img.ImgInput(ctx, "image/jpeg", r));
      ASSERT_TRUE(p.Save(*tx));
    }
    ASSERT_TRUE(tx->Commit());
  }
  GiveToNobody(site_);
  GiveToNobody(site_ + "/website.db");

  std::mt19937 rng(20261216);
  std::uniform_int_distribution<int> delay_ms(100, 1800);
  int cut = 0;
  for (int i = 0; i < 20; ++i) {
    const int ms = delay_ms(rng);
    auto run = AsRoot({"-gen", "-db", site_ + "/website.db"}, {}, [&](pid_t pid) {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      ::kill(pid, SIGKILL);
    });
    cut += run.status == 128 + SIGKILL;
    if (!fs::exists(site_ + "/www")) continue;
    EXPECT_EQ(Partial(site_ + "/www"), std::vector<std::string>{}) << "killed after " << ms << " ms";
  }
  EXPECT_GT(cut, 10) << "most runs must be cut short for the test to mean something";

  // The next start finishes the site: the same files as a clean pass of a
  // copy of the database into an empty folder, all of them whole.
  auto run = AsRoot({"-gen", "-db", site_ + "/website.db"});
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string copy = dir_ / "copy";
  fs::create_directory(copy);
  fs::copy_file(site_ + "/website.db", copy + "/website.db");
  GiveToNobody(copy);
  GiveToNobody(copy + "/website.db");
  auto fresh = AsRoot({"-gen", "-db", copy + "/website.db"});
  ASSERT_EQ(fresh.status, 0) << fresh.output;
  EXPECT_EQ(FileList(site_ + "/www"), FileList(copy + "/www"));
  EXPECT_EQ(Partial(site_ + "/www"), std::vector<std::string>{});
}

TEST_F(ProgramTest, RootRefusesAMissingDatabase) {
  auto run = AsRoot({"-db", site_ + "/missing.db"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("level=ERROR msg=\"database does not exist, please create: " + site_ + "/missing.db\""),
            std::string::npos)
      << run.output;
  EXPECT_FALSE(fs::exists(site_ + "/missing.db"));
}

TEST_F(ProgramTest, BackupOnlyWritesACopyIntoTheWorkingDirectory) {
  GiveToNobody(site_);
  auto run = AsNobody({"-bak", "-gen", "-db", site_ + "/site.db"}, site_, {{"TMPDIR", site_ + "/tmp"}});
  ASSERT_EQ(run.status, 0) << run.output;
  std::vector<std::string> backups;
  for (const auto& e : fs::directory_iterator(site_)) {
    std::string n = e.path().filename().string();
    if (n.rfind("backup-", 0) == 0) backups.push_back(n);
  }
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_TRUE(std::regex_match(backups[0], std::regex(R"(backup-\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.db)")));
  EXPECT_NE(run.output.find("msg=\"backup successful\""), std::string::npos);
  // No migration ran.
  EXPECT_EQ(Version(site_ + "/site.db"), "error: no such table: version");
}

TEST_F(ProgramTest, OrdinaryUserCreatesAndMigratesANewDatabase) {
  GiveToNobody(site_);
  testutil::WriteFile(site_ + "/stale", "x");
  auto run = AsNobody({"-gen", "-db", "new.db"}, site_, {{"TMPDIR", site_ + "/tmp"}});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(Version(site_ + "/new.db"), "2026.10.04");
  EXPECT_NE(run.output.find("msg=\"Versions saved to DB\" db=2026.10.04 app=" PLINTHWICK_BUILD), std::string::npos)
      << run.output;
  EXPECT_TRUE(fs::is_directory(site_ + "/tmp/plinthwick"));
  EXPECT_TRUE(fs::exists(site_ + "/www/robots.txt"));

  // -gen writes the website again, cleaned of what no item produces.
  testutil::WriteFile(site_ + "/www/stray.html", "x");
  auto gen = AsNobody({"-gen", "-db", "new.db"}, site_, {{"TMPDIR", site_ + "/tmp"}});
  ASSERT_EQ(gen.status, 0) << gen.output;
  EXPECT_NE(gen.output.find("msg=\"website generation successful\" dest=www"), std::string::npos) << gen.output;
  EXPECT_FALSE(fs::exists(site_ + "/www/stray.html"));
  EXPECT_TRUE(fs::exists(site_ + "/www/index.html"));
}

TEST_F(ProgramTest, BadInputFailsClearlyAndLosesNothing) {
  GiveToNobody(site_);
  const std::string notes = "my notes, which are not a database\n";
  testutil::WriteFile(site_ + "/notes.db", notes);
  testutil::WriteFile(site_ + "/plainfile", "x");

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string tmpdir;
    std::string want;
  } cases[] = {
      {"not a database", {"-db", "notes.db"}, site_ + "/tmp", "failed to open database: file is not a database"},
      {"temporary folder under a file", {"-db", "x.db"}, site_ + "/plainfile",
       "failed to clear temporary directory (" + site_ + "/plainfile/plinthwick): remove " + site_ +
           "/plainfile/plinthwick: Not a directory"},
      {"open address without a password", {"-db", "open.db", "-http", "0.0.0.0:0"}, site_ + "/tmp",
       "refusing to serve on 0.0.0.0 without a password: set PLINTHWICK_AUTH_FILE or PLINTHWICK_USER and "
       "PLINTHWICK_PASSWORD"},
      {"malformed address", {"-db", "open.db", "-http", "localhost"}, site_ + "/tmp", "invalid address localhost"},
  };
  for (const auto& c : cases) {
    auto run = AsNobody(c.args, site_, {{"TMPDIR", c.tmpdir}});
    EXPECT_EQ(run.status, 1) << c.name << "\n" << run.output;
    EXPECT_NE(run.output.find("level=ERROR msg=\"" + c.want + "\""), std::string::npos) << c.name << "\n" << run.output;
  }
  EXPECT_EQ(testutil::ReadFile(site_ + "/notes.db"), notes);
}

TEST_F(ProgramTest, ReadOnlyFolderFailsAndKeepsTheDatabase) {
  GiveToNobody(site_);
  fs::create_directory(dir_ / "tmp");
  GiveToNobody(dir_ / "tmp");
  auto first = AsNobody({"-gen", "-db", "site.db"}, site_, {{"TMPDIR", dir_ / "tmp"}});
  ASSERT_EQ(first.status, 0) << first.output;
  // An older build last opened it, so this start has the version to write.
  ASSERT_TRUE(stor::DB::Open(site_ + "/site.db").value()->Exec("UPDATE version SET app = '2026.01.00'"));
  std::string before = testutil::ReadFile(site_ + "/site.db");
  fs::permissions(site_, fs::perms(0555));

  auto run = AsNobody({"-db", "site.db"}, site_, {{"TMPDIR", dir_ / "tmp"}});
  fs::permissions(site_, fs::perms(0755));
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("level=ERROR msg=\"failed to save versions: saving versions: attempt to write a readonly database\""),
            std::string::npos)
      << run.output;
  EXPECT_EQ(testutil::ReadFile(site_ + "/site.db"), before);
}

}  // namespace
