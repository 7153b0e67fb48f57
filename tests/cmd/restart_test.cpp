// The program stopped cleanly and started again: what the run published is
// kept as it is, and no picture is made a second time.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "cmd/program_fixture.h"
#include "stor/time.h"
#include "testutil/images.h"
#include "testutil/testutil.h"

namespace cmdtest {
namespace {

namespace fs = std::filesystem;

// The inode of every picture the site publishes, by path.
std::map<std::string, ino_t> Pictures(const std::string& www) {
  std::map<std::string, ino_t> out;
  for (const auto& e : fs::recursive_directory_iterator(www)) {
    if (!e.is_regular_file() || e.path().extension() != ".webp") continue;
    struct stat st {};
    if (::stat(e.path().c_str(), &st) == 0) out[e.path()] = st.st_ino;
  }
  return out;
}

TEST_F(ProgramTest, AfterACleanStopTheNextStartKeepsTheUploadedPictures) {
  testutil::WriteFile(site_ + "/website.db", "");
  GiveToNobody(site_);
  GiveToNobody(site_ + "/website.db");
  const std::string photo = testutil::SaveAs(testutil::Photo(1200, 900), ".jpg[Q=90]");
  const int port = FreePort();
  std::map<std::string, ino_t> published;
  std::string failed;
  auto run = AsRoot({"-db", site_ + "/website.db", "-http", "127.0.0.1:" + std::to_string(port), "-preview",
                     "127.0.0.1:" + std::to_string(FreePort())},
                    {}, [&](pid_t pid) {
                      httplib::Client c("127.0.0.1", port);
                      c.set_read_timeout(60);
                      AwaitConsole(port);
                      auto res = c.Post("/admin/post/upload/",
                                        httplib::MultipartFormDataItems{{"data", photo, "photo.jpg", "image/jpeg"}});
                      if (!res || res->status != 302) failed = "the upload was not stored";
                      // Until the upload's pictures are written.
                      for (int i = 0; i < 600; ++i) {
                        auto st = c.Get("/admin/status/");
                        if (st && st->status == 200 && !nlohmann::json::parse(st->body)["writing"].get<bool>()) break;
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                      }
                      // The stop comes in a later second than the upload.
                      testutil::NextSecond();
                      published = Pictures(site_ + "/www");
                      ::kill(pid, SIGTERM);
                    });
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(failed, "") << run.output;
  ASSERT_GT(published.size(), 1u) << "the photo's variants are published";

  auto again = AsRoot({"-gen", "-db", site_ + "/website.db"});
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_EQ(Pictures(site_ + "/www"), published) << "every picture kept as it was, none written again";
}

}  // namespace
}  // namespace cmdtest
