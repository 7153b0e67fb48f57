// The downloads of the export page through the real program, whose
// temporary directory lies on a disk too small for them: a download that
// fails leaves nothing behind, and the room is there for the next one.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "cmd/program_fixture.h"
#include "stor/db.h"
#include "testutil/db.h"
#include "testutil/disk.h"

namespace {

namespace fs = std::filesystem;
using namespace cmdtest;

TEST_F(ProgramTest, AFailedDownloadLeavesTheTemporaryDirectoryEmpty) {
  {
    testutil::LogCapture quiet;
    auto db = testutil::MigratedDB(dir_, "site/website.db");
    // Random bytes: neither the backup nor the archive can shrink them.
    ASSERT_TRUE(db->Exec("INSERT INTO file (id, link, data) VALUES ('BIGBIGBIGBIGBIG', '/big.bin', randomblob(2500000))"));
  }
  GiveToNobody(site_);
  GiveToNobody(site_ + "/website.db");
  // The program's root becomes the site folder, where /tmp is this disk.
  testutil::SmallDisk disk(1536 * 1024, site_ + "/tmp", nobody_.uid, nobody_.gid);
  ASSERT_EQ(disk.error(), "");

  const int port = FreePort();
  struct Answer {
    int status = 0;
    std::string body;
    std::vector<std::string> left;  // what the temporary directory holds afterwards
  };
  std::vector<Answer> answers;
  auto run = AsRoot({"-db", site_ + "/website.db", "-http", "127.0.0.1:" + std::to_string(port)}, {{"TMPDIR", "/tmp"}},
                    [&](pid_t pid) {
                      httplib::Client c("127.0.0.1", port);
                      c.set_read_timeout(60);
                      AwaitConsole(port);
                      auto note = [&](const httplib::Result& res) {
                        answers.push_back({res ? res->status : -1, res ? res->body.substr(0, 200) : "no answer",
                                           disk.Contents()});
                      };
                      note(c.Get("/admin/export/db/"));
                      note(c.Get("/admin/export/zip/"));
                      // Without the big file both fit.
                      note(c.Post("/admin/file/delete/BIGBIGBIGBIGBIG/"));
                      note(c.Get("/admin/export/zip/"));
                      note(c.Get("/admin/export/db/"));
                      ::kill(pid, SIGTERM);
                    });
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(answers.size(), 5u) << run.output;
  const std::vector<std::string> empty = {"plinthwick"};

  EXPECT_EQ(answers[0].status, 500);
  EXPECT_EQ(answers[0].body, "backup failed: database or disk is full\n");
  EXPECT_EQ(answers[0].left, empty);

  EXPECT_EQ(answers[1].status, 500);
  EXPECT_TRUE(answers[1].body.starts_with("while writing zip file: ")) << answers[1].body;
  EXPECT_EQ(answers[1].left, empty);

  EXPECT_EQ(answers[2].status, 302) << answers[2].body;
  EXPECT_FALSE(fs::exists(site_ + "/www/big.bin"));

  EXPECT_EQ(answers[3].status, 200) << answers[3].body;
  EXPECT_TRUE(answers[3].body.starts_with("PK")) << answers[3].body;
  EXPECT_EQ(answers[3].left, empty);

  EXPECT_EQ(answers[4].status, 200) << answers[4].body;
  EXPECT_TRUE(answers[4].body.starts_with(std::string("SQLite format 3\0", 16)));
  EXPECT_EQ(answers[4].left, empty);
}

}  // namespace
