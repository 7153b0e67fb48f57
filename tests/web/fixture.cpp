/*
 * Runs a real console inside the test process and sends it requests. SetUp stores a site in a
 * fresh database and publishes it, but starts no server, so a test can still set the members the
 * console is built from. Start then binds one server for the preview and one for the console, each
 * run on its own thread. The request helpers read a server's port and so need Start first;
 * TearDown stops both servers before joining their threads.
 */
#include "web/fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "stor/site/site.h"
#include "stor/version/version.h"
#include "testutil/db.h"
#include "theme/theme.h"
#include "util/fd.h"
#include "util/tmpdir.h"

namespace web {

void ConsoleTest::SetUp() {
  testutil::LogCapture quiet;
  // Start-up makes the temporary directory, where large uploads are spooled.
  ASSERT_TRUE(util::CreateTmpDir());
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
  // An empty thumbs_ becomes a null pointer here, so a source set after Start would not reach this
  // console.
  auto c = Console::New(*db_, *renderer_, *v, scheduler_, thumbs_ ? &*thumbs_ : nullptr, deploys_);
  ASSERT_TRUE(c) << c.error().text();
  console_ = std::move(*c);
  // Copied before guard is moved into the console's server below; the preview's guard differs in
  // the console flag alone.
  Guard preview_guard = guard;
  preview_guard.console = false;
  preview_ = std::make_unique<Server>(console_->GetPreview(), std::move(preview_guard));
  // Port 0 lets the system pick a free port, so Port() is read after Bind. The console learns the
  // preview's port before its own server starts.
  ASSERT_TRUE(preview_->Bind("127.0.0.1", 0));
  console_->SetPreviewPort(preview_->Port());
  previewing_ = std::thread([this] { (void)preview_->Run(); });
  server_ = std::make_unique<Server>(console_->GetRouter(), std::move(guard));
  ASSERT_TRUE(server_->Bind("127.0.0.1", 0));
  serving_ = std::thread([this] { (void)server_->Run(); });
  while (!server_->Running() || !preview_->Running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void ConsoleTest::TearDown() {
  // The pointers are null and the threads not joinable when a test never called Start or an
  // assertion ended it early.
  if (server_) server_->Stop();
  if (preview_) preview_->Stop();
  if (serving_.joinable()) serving_.join();
  if (previewing_.joinable()) previewing_.join();
}

httplib::Result ConsoleTest::PreviewGet(const std::string& path, const httplib::Headers& headers) const {
  httplib::Client c("127.0.0.1", preview_->Port());
  c.set_connection_timeout(10);
  c.set_read_timeout(60);
  auto res = c.Get(path, headers);
  EXPECT_TRUE(res) << path << ": " << httplib::to_string(res.error());
  return res;
}

std::string ConsoleTest::RawHead(const std::string& path) const {
  util::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(server_->Port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ADD_FAILURE() << "cannot connect";
    return "";
  }
  const std::string req =
      "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_->Port()) + "\r\nConnection: close\r\n\r\n";
  if (::send(fd.get(), req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) {
    ADD_FAILURE() << "cannot send";
    return "";
  }
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd.get(), buf, sizeof buf, 0)) > 0;) got.append(buf, static_cast<size_t>(n));
  // Cuts before the blank line: "HTTP/1.1 200 OK\r\nA: b\r\n\r\nbody" gives "HTTP/1.1 200 OK\r\nA:
  // b". Without a blank line, find returns npos and everything received is returned.
  return got.substr(0, got.find("\r\n\r\n"));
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
  // Each request has a client of its own, which does not follow redirects, so tests see the 302
  // itself. A transport error still returns the empty result; callers check it before use.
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

void ExpectErrors(const std::vector<ErrorCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = c.send();
    // No answer at all ends the function, and the cases after it are not sent; a wrong status or
    // body lets the loop go on.
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << res->body;
    EXPECT_TRUE(res->body.starts_with(c.body)) << res->body;
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  }
}

}  // namespace web
