// The real program's start-up, options, identity, serving and stopping.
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
#include <sstream>
#include <regex>

#include "cmd/program_fixture.h"
#include "stor/db.h"
#include "testutil/testutil.h"

namespace {

namespace fs = std::filesystem;
using namespace cmdtest;
using testutil::RunProgram;
using testutil::ScratchDir;

// Status 2 marks a mistake in the options, apart from the status 1 that the other tests expect
// when start-up fails. An unknown option also prints the list of options, which the last check
// recognises by one of its descriptions.
TEST_F(ProgramTest, HelpAndBadOptions) {
  auto help = AsRoot({"-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("path to website database"), std::string::npos) << help.output;

  auto unknown = AsRoot({"-nope", "-db", "x.db"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.output.find("flag provided but not defined: -nope"), std::string::npos) << unknown.output;
  EXPECT_NE(unknown.output.find("address for HTTP server"), std::string::npos) << unknown.output;
}

// The database belongs to nobody, so the program started as root should continue as nobody inside
// the site folder. The owners and modes of the files it leaves behind show that the switch came
// before they were made.
TEST_F(ProgramTest, RootDropsIntoTheDatabaseFolderAsItsOwner) {
  // A stale file from an earlier run must be gone afterwards; with TMPDIR
  // unset the temporary folder is /tmp/plinthwick inside the new root.
  fs::create_directories(site_ + "/tmp/plinthwick");
  testutil::WriteFile(site_ + "/tmp/plinthwick/stale", "old");
  // Each call changes one path only, so every level is handed over by itself. Deleting the stale
  // file takes write permission on the folder that holds it, not just on the file.
  GiveToNobody(site_);
  GiveToNobody(site_ + "/tmp");
  GiveToNobody(site_ + "/tmp/plinthwick");
  GiveToNobody(site_ + "/tmp/plinthwick/stale");
  // An empty file is enough, because SQLite takes it for a database without tables. The file has
  // to exist, as root refuses a missing database.
  testutil::WriteFile(site_ + "/website.db", "");
  GiveToNobody(site_ + "/website.db");

  // The console serves the website and its pages until SIGTERM ends it.
  const int port = FreePort();
  // The preview gets a known port too, so that the redirect to it can be compared in full.
  const int preview = FreePort();
  std::string home, front;
  auto run = AsRoot({"-db", site_ + "/website.db", "-http", "127.0.0.1:" + std::to_string(port), "-preview",
                     "127.0.0.1:" + std::to_string(preview)},
                    {}, [&](pid_t pid) {
                      httplib::Client c("127.0.0.1", port);
                      // Polls by hand instead of calling AwaitConsole because the page's body is
                      // needed afterwards. An empty home means no answer yet, which is also what
                      // keeps the loop going.
                      for (int i = 0; i < 600 && home.empty(); ++i) {
                        if (auto res = c.Get("/admin/"); res && res->status == 200) {
                          home = res->body;
                        } else {
                          std::this_thread::sleep_for(std::chrono::milliseconds(100));
                        }
                      }
                      // The site itself is the preview's, on its own port.
                      if (auto res = c.Get("/"); res && res->status == 302) {
                        front = "redirected to " + res->get_header_value("Location");
                      }
                      httplib::Client p("127.0.0.1", preview);
                      // Appended to the redirect's text, so that one string records both answers
                      // in order.
                      if (auto res = p.Get("/")) front += res->body;
                      ::kill(pid, SIGTERM);
                    });
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(home.find("Welcome to the Plinthwick app!"), std::string::npos) << run.output;
  EXPECT_TRUE(front.starts_with("redirected to http://127.0.0.1:" + std::to_string(preview) + "/<")) << front;
  EXPECT_NE(front.find("<title>Welcome to my Website! | "), std::string::npos) << front;
  EXPECT_NE(run.output.find("msg=\"Running web server...\" url=http://127.0.0.1:" + std::to_string(port) + "/admin/"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("msg=\"web server stopped\""), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("msg=\"Chroot to DB directory...\" dir=" + site_), std::string::npos) << run.output;
  // The path is relative because the site folder has become the root by then.
  EXPECT_NE(run.output.find("msg=\"Opening website database...\" path=website.db"), std::string::npos);

  struct stat st {};
  ASSERT_EQ(::stat((site_ + "/tmp/plinthwick").c_str(), &st), 0) << "temporary folder not made in the new root";
  EXPECT_EQ(st.st_uid, nobody_.uid);  // made after the switch, so made by nobody
  EXPECT_EQ(st.st_gid, nobody_.gid);
  // The mask drops the file type bits, which st_mode holds along with the permissions.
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
  // Linux keeps capabilities for each thread, not for the process, so one thread could still hold
  // what another gave up. The walk over the task folder therefore gathers the lines of all threads
  // into one list.
  std::vector<std::string> out;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::istringstream status(testutil::ReadFile(task.path() / "status"));
    for (std::string line; std::getline(status, line);) {
      // The prefix Cap takes in the inheritable, permitted, effective, bounding and ambient sets
      // alike.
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
  auto run = AsRoot({"-db", site_ + "/website.db", "-http", "127.0.0.1:" + std::to_string(port), "-preview",
                     "127.0.0.1:0"},
                    {},
                    [&](pid_t pid) {
                      // If the console never answers, powers stays empty and the check after the
                      // run fails, so the loop over the lines cannot pass by having nothing to
                      // look at.
                      if (AwaitConsole(port)) powers = ThreadPowers(pid);
                      ::kill(pid, SIGTERM);
                    });
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_FALSE(powers.empty()) << run.output;
  for (const auto& line : powers) {
    if (line.starts_with("NoNewPrivs:")) {
      EXPECT_EQ(line, "NoNewPrivs:\t1");
    } else {
      // The kernel prints each set as a tab and 16 hexadecimal digits, one bit per capability, so
      // all zeros means an empty set.
      EXPECT_TRUE(line.ends_with("\t0000000000000000")) << line;
    }
  }
  EXPECT_NE(run.output.find("msg=\"Dropping root's capabilities...\""), std::string::npos) << run.output;
  // Writing the website still works without capabilities, since user 0 owns the folder.
  EXPECT_NE(testutil::ReadFile(site_ + "/www/index.html").find("<title>Welcome to my Website! | "), std::string::npos);
}

// The last check makes sure that the refusal does not create the file on the way. An ordinary
// user, in contrast, gets a new database, as a later test shows.
TEST_F(ProgramTest, RootRefusesAMissingDatabase) {
  auto run = AsRoot({"-db", site_ + "/missing.db"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("level=ERROR msg=\"database does not exist, please create: " + site_ + "/missing.db\""),
            std::string::npos)
      << run.output;
  EXPECT_FALSE(fs::exists(site_ + "/missing.db"));
}

// Passes -gen along with -bak, and the missing version table at the end shows that the backup
// still came without a migration. The backup is looked for in the site folder because that is the
// working directory of the run.
TEST_F(ProgramTest, BackupOnlyWritesACopyIntoTheWorkingDirectory) {
  GiveToNobody(site_);
  auto run = AsNobody({"-bak", "-gen", "-db", site_ + "/site.db"}, site_, {{"TMPDIR", site_ + "/tmp"}});
  ASSERT_EQ(run.status, 0) << run.output;
  std::vector<std::string> backups;
  for (const auto& e : fs::directory_iterator(site_)) {
    std::string n = e.path().filename().string();
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    if (n.rfind("backup-", 0) == 0) backups.push_back(n);
  }
  // Stops the test when there is no backup, as the next line reads the first element.
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_TRUE(std::regex_match(backups[0], std::regex(R"(backup-\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.db)")));
  EXPECT_NE(run.output.find("msg=\"backup successful\""), std::string::npos);
  // No migration ran.
  EXPECT_EQ(Version(site_ + "/site.db"), "error: no such table: version");
}

// Both -db and the website's folder www are relative, so they land in the working directory, which
// nobody must own to create files there.
TEST_F(ProgramTest, OrdinaryUserCreatesAndMigratesANewDatabase) {
  GiveToNobody(site_);
  testutil::WriteFile(site_ + "/stale", "x");
  auto run = AsNobody({"-gen", "-db", "new.db"}, site_, {{"TMPDIR", site_ + "/tmp"}});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(Version(site_ + "/new.db"), "2026.10.04");
  // The build's version is a string literal from a macro, joined to the text before it at compile
  // time.
  EXPECT_NE(run.output.find("msg=\"Versions saved to DB\" db=2026.10.04 app=" PLINTHWICK_BUILD), std::string::npos)
      << run.output;
  EXPECT_TRUE(fs::is_directory(site_ + "/tmp/plinthwick"));
  EXPECT_TRUE(fs::exists(site_ + "/www/robots.txt"));

  // -gen writes the website again; the cleaning takes only what earlier
  // passes wrote, so a file put there by hand stays.
  testutil::WriteFile(site_ + "/www/stray.html", "x");
  auto gen = AsNobody({"-gen", "-db", "new.db"}, site_, {{"TMPDIR", site_ + "/tmp"}});
  ASSERT_EQ(gen.status, 0) << gen.output;
  EXPECT_NE(gen.output.find("msg=\"website generation successful\" dest=www"), std::string::npos) << gen.output;
  EXPECT_EQ(testutil::ReadFile(site_ + "/www/stray.html"), "x");
  EXPECT_TRUE(fs::exists(site_ + "/www/index.html"));
}

// Each case must end with status 1 and its own message. The file that is not a database is
// compared byte for byte at the end, after all the runs.
TEST_F(ProgramTest, BadInputFailsClearlyAndLosesNothing) {
  GiveToNobody(site_);
  const std::string notes = "my notes, which are not a database\n";
  testutil::WriteFile(site_ + "/notes.db", notes);
  testutil::WriteFile(site_ + "/plainfile", "x");

  // In the second case TMPDIR names a plain file, so nothing can lie below it and the clearing
  // fails with "Not a directory". The third listens on all interfaces without a password being
  // set, which is refused before it serves.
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
    // The quotes on both sides make this match the whole message, not just a part of it.
    EXPECT_NE(run.output.find("level=ERROR msg=\"" + c.want + "\""), std::string::npos) << c.name << "\n" << run.output;
  }
  EXPECT_EQ(testutil::ReadFile(site_ + "/notes.db"), notes);
}

// The first run creates the tables; the items then go straight into the database, past the checks
// of the console. The long name has 256 letters, one more than the 255 bytes Linux allows for a
// file name.
TEST_F(ProgramTest, ItemsThatCannotBePublishedDoNotStopTheProgram) {
  GiveToNobody(site_);
  auto first = AsNobody({"-gen", "-db", "site.db"}, site_, {{"TMPDIR", site_ + "/tmp"}});
  ASSERT_EQ(first.status, 0) << first.output;
  // Links stored before the rules, each of which used to stop every start:
  // a file below the theme's style sheet, a page over it, and a name
  // longer than the system takes.
  ASSERT_TRUE(stor::DB::Open(site_ + "/site.db").value()->Exec(
      "INSERT INTO file (id, link, data) VALUES ('FILEAAAAAAAAAAA', '/theme.css/x', 'x'), "
      "('FILEBBBBBBBBBBB', '/" + std::string(256, 'n') + "', 'x');"
      "INSERT INTO post (id, name, link) VALUES ('POSTAAAAAAAAAAA', 'Over the theme', '/theme.css')"));
  // With the first run's output gone, the files found below must come from the next run.
  fs::remove_all(site_ + "/www");

  // Generating alone says by its status that the site is incomplete, and
  // publishes everything else.
  auto gen = AsNobody({"-gen", "-db", "site.db"}, site_, {{"TMPDIR", site_ + "/tmp"}});
  EXPECT_EQ(gen.status, 1) << gen.output;
  EXPECT_NE(gen.output.find("level=ERROR msg=\"failed to render website\" err=\"site link render failed: could not "
                            "publish 3 items: "),
            std::string::npos)
      << gen.output;
  // Each item must be reported by itself, so that one failure does not hide the others.
  for (const char* item : {"file-item.id=FILEAAAAAAAAAAA", "file-item.id=FILEBBBBBBBBBBB",
                           "post-item.id=POSTAAAAAAAAAAA"}) {
    EXPECT_NE(gen.output.find(std::string("level=ERROR msg=\"failed to publish item\" ") + item), std::string::npos)
        << item << "\n" << gen.output;
  }
  EXPECT_TRUE(fs::exists(site_ + "/www/index.html"));
  EXPECT_TRUE(fs::exists(site_ + "/www/robots.txt"));
  // The post could not take its link, but its page under its id is still written.
  EXPECT_TRUE(fs::exists(site_ + "/www/-/POSTAAAAAAAAAAA/index.html"));
  // The style sheet keeps its place: it became neither a folder for the file below it nor the
  // post's page.
  EXPECT_TRUE(fs::is_regular_file(site_ + "/www/theme.css"));

  // Started to serve, it serves: the console can mend the items.
  const int port = FreePort();
  std::string home;
  auto run = AsRoot({"-db", site_ + "/site.db", "-http", "127.0.0.1:" + std::to_string(port)}, {}, [&](pid_t pid) {
    httplib::Client c("127.0.0.1", port);
    // Asks for the post's own page instead of the home page, since that is where the reason for
    // the failure must appear.
    for (int i = 0; i < 600 && home.empty(); ++i) {
      if (auto res = c.Get("/admin/post/view/POSTAAAAAAAAAAA/"); res && res->status == 200) {
        home = res->body;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    ::kill(pid, SIGTERM);
  });
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("msg=\"failed to render website\""), std::string::npos) << run.output;
  EXPECT_NE(home.find("/theme.css (link must not be /theme.css or below it"), std::string::npos) << home;
}

TEST_F(ProgramTest, ReadOnlyFolderFailsAndKeepsTheDatabase) {
  GiveToNobody(site_);
  // The temporary folder lies beside the site folder, so it stays writable and the run gets as far
  // as the database.
  fs::create_directory(dir_ / "tmp");
  GiveToNobody(dir_ / "tmp");
  auto first = AsNobody({"-gen", "-db", "site.db"}, site_, {{"TMPDIR", dir_ / "tmp"}});
  ASSERT_EQ(first.status, 0) << first.output;
  // An older build last opened it, so this start has the version to write.
  ASSERT_TRUE(stor::DB::Open(site_ + "/site.db").value()->Exec("UPDATE version SET app = '2026.01.00'"));
  // Read after the change to the version, so this is the state that the failing run must leave.
  std::string before = testutil::ReadFile(site_ + "/site.db");
  // SQLite keeps its journal beside the database, so a folder without write permission stops the
  // write although the file itself is writable. The run has to be nobody's, because root is not
  // held back by permission bits.
  fs::permissions(site_, fs::perms(0555));

  auto run = AsNobody({"-db", "site.db"}, site_, {{"TMPDIR", dir_ / "tmp"}});
  // Put back right after the run, so the folder is writable again however the checks turn out.
  fs::permissions(site_, fs::perms(0755));
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("level=ERROR msg=\"failed to save versions: saving versions: attempt to write a readonly database\""),
            std::string::npos)
      << run.output;
  EXPECT_EQ(testutil::ReadFile(site_ + "/site.db"), before);
}

}  // namespace
