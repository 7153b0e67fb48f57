#include "web/fixture.h"

#include "stor/site/site.h"
#include "stor/version/version.h"
#include "testutil/db.h"
#include "theme/theme.h"

namespace web {

void ConsoleTest::SetUp() {
  testutil::LogCapture quiet;
  db_ = testutil::MigratedDB(dir_);
  dest_ = dir_ / "www";
  auto site = stor::site::New();
  site.URL = "https://art.example";
  site.DestPath = dest_;
  {
    auto tx = db_->Begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(site.Update(*tx));
    ASSERT_TRUE(tx->Commit());
  }
  auto th = theme::Load(*db_, "zebra");
  ASSERT_TRUE(th) << th.error().text();
  auto r = render::NewRenderer(*db_, std::move(*th));
  ASSERT_TRUE(r) << r.error().text();
  renderer_ = std::move(*r);
  render::Options full;
  full.Clean = true;
  ASSERT_TRUE(renderer_->Website(full));
}

void ConsoleTest::Start(Guard guard) {
  auto v = stor::version::Get(*db_);
  ASSERT_TRUE(v) << v.error().text();
  auto c = Console::New(*db_, *renderer_, *v);
  ASSERT_TRUE(c) << c.error().text();
  console_ = std::move(*c);
  server_ = std::make_unique<Server>(console_->GetRouter(), std::move(guard));
  ASSERT_TRUE(server_->Bind("127.0.0.1", 0));
  serving_ = std::thread([this] { (void)server_->Run(); });
  while (!server_->Running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void ConsoleTest::TearDown() {
  if (server_) server_->Stop();
  if (serving_.joinable()) serving_.join();
}

void ConsoleTest::SetUpLimitMB(std::int64_t mb) {
  auto site = stor::site::Fetch(*db_);
  ASSERT_TRUE(site) << site.error().text();
  site->UpLimitMB = mb;
  auto tx = db_->Begin();
  ASSERT_TRUE(tx);
  ASSERT_TRUE(site->Update(*tx));
  ASSERT_TRUE(tx->Commit());
}

httplib::Client ConsoleTest::Client() const {
  httplib::Client c("127.0.0.1", server_->Port());
  c.set_connection_timeout(10);
  c.set_read_timeout(60);
  return c;
}

httplib::Result ConsoleTest::Get(const std::string& path, const httplib::Headers& headers) const {
  auto res = Client().Get(path, headers);
  EXPECT_TRUE(res) << path << ": " << httplib::to_string(res.error());
  return res;
}

httplib::Result ConsoleTest::Post(const std::string& path, const httplib::MultipartFormDataItems& form,
                                  const httplib::Headers& headers) const {
  auto res = Client().Post(path, headers, form);
  EXPECT_TRUE(res) << path << ": " << httplib::to_string(res.error());
  return res;
}

}  // namespace web
