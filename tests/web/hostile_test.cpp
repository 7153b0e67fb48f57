// The console's server against clients that are not browsers: malformed,
// ambiguous, oversized and slow requests, and local users other than the
// site's owner. Every case runs against the real server on 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "stor/tag/tag.h"
#include "testutil/testutil.h"
#include "util/fd.h"
#include "web/fixture.h"

namespace web {
namespace {

using Clock = std::chrono::steady_clock;

util::UniqueFd Connect(int port) {
  util::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return {};
  return fd;
}

// Sends bytes as far as the server takes them (it may close early).
void SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

struct Answer {
  std::string bytes;    // everything received
  bool closed = false;  // the server closed the connection
  std::string Status() const { return bytes.substr(0, bytes.find("\r\n")); }
};

// Reads until the server closes or wait passes.
Answer ReadAll(int fd, std::chrono::milliseconds wait) {
  Answer a;
  const auto until = Clock::now() + wait;
  char buf[65536];
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return a;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return a;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      a.closed = true;
      return a;
    }
    a.bytes.append(buf, static_cast<std::size_t>(n));
  }
}

Answer Exchange(int port, std::string_view raw, std::chrono::milliseconds wait = std::chrono::seconds(5)) {
  util::UniqueFd fd = Connect(port);
  if (!fd) return {};
  SendAll(fd.get(), raw);
  return ReadAll(fd.get(), wait);
}

// Resident memory of this process, in bytes.
std::int64_t Resident() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmRSS:")) return std::stoll(line.substr(6)) * 1024;
  }
  return -1;
}

class HostileTest : public ConsoleTest {
 protected:
  std::string Host() const { return "Host: 127.0.0.1:" + std::to_string(server_->Port()) + "\r\n"; }
  int Port() const { return server_->Port(); }
};

TEST_F(HostileTest, MalformedAndOversizedHeadsAreAnsweredAndClosed) {
  testutil::LogCapture quiet;
  Start();
  const std::string host = Host();
  std::string many_fields;
  for (int i = 0; i < 101; ++i) many_fields += "X-F" + std::to_string(i) + ": v\r\n";
  std::string big_head;
  for (int i = 0; i < 9; ++i) big_head += "X-Big" + std::to_string(i) + ": " + std::string(8000, 'a') + "\r\n";
  const std::string form_ct = "Content-Type: application/x-www-form-urlencoded\r\n";
  struct Case {
    const char* name;
    std::string raw;
    const char* status;
  };
  const Case cases[] = {
      {"request line too long", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 414 "},
      {"header line too long", "GET /admin/ HTTP/1.1\r\n" + host + "X-Long: " + std::string(9000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 "},
      {"too many fields", "GET /admin/ HTTP/1.1\r\n" + host + many_fields + "\r\n", "HTTP/1.1 431 "},
      {"head too large", "GET /admin/ HTTP/1.1\r\n" + host + big_head + "\r\n", "HTTP/1.1 431 "},
      {"length and chunked",
       "POST /admin/tag/save/ HTTP/1.1\r\n" + host + form_ct +
           "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       "HTTP/1.1 400 "},
      {"chunked and length",
       "POST /admin/tag/save/ HTTP/1.1\r\n" + host + form_ct +
           "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n",
       "HTTP/1.1 400 "},
      {"two lengths", "POST /admin/tag/save/ HTTP/1.1\r\n" + host + form_ct + "Content-Length: 3\r\nContent-Length: 4\r\n\r\nabcd",
       "HTTP/1.1 400 "},
      {"signed length", "POST /admin/tag/save/ HTTP/1.1\r\n" + host + form_ct + "Content-Length: +3\r\n\r\nabc",
       "HTTP/1.1 400 "},
      {"other coding", "POST /admin/tag/save/ HTTP/1.1\r\n" + host + form_ct + "Transfer-Encoding: gzip, chunked\r\n\r\n",
       "HTTP/1.1 400 "},
      {"chunked in HTTP/1.0", "POST /admin/tag/save/ HTTP/1.0\r\n" + host + form_ct + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       "HTTP/1.1 400 "},
      {"folded line", "GET /admin/ HTTP/1.1\r\n" + host + "X-A: b\r\n  c\r\n\r\n", "HTTP/1.1 400 "},
      {"no host", "GET /admin/ HTTP/1.1\r\n\r\n", "HTTP/1.1 400 "},
      {"two hosts", "GET /admin/ HTTP/1.1\r\n" + host + host + "\r\n", "HTTP/1.1 400 "},
      {"absolute target", "GET http://127.0.0.1/admin/ HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 400 "},
      {"not http", "HELLO\r\n\r\n", "HTTP/1.1 400 "},
      {"body on a route that takes none", "GET /admin/ HTTP/1.1\r\n" + host + "Content-Length: 10\r\n\r\n0123456789",
       "HTTP/1.1 413 "},
      // Refused on its declared length alone: the body is never sent.
      {"declared body above the route's limit",
       "POST /admin/tag/save/ HTTP/1.1\r\n" + host + form_ct + "Content-Length: 400000000\r\n\r\n", "HTTP/1.1 413 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer a = Exchange(Port(), c.raw);
    EXPECT_TRUE(a.Status().starts_with(c.status)) << a.Status();
    EXPECT_TRUE(a.closed);
    // Answers the server writes itself carry the same protections.
    EXPECT_NE(a.bytes.find("X-Content-Type-Options: nosniff"), std::string::npos) << a.bytes;
    EXPECT_NE(a.bytes.find("X-Frame-Options: DENY"), std::string::npos) << a.bytes;
  }
}

TEST_F(HostileTest, KeptConnectionsCarryOneRequestAfterAnother) {
  testutil::LogCapture quiet;
  Start();
  const std::string get = "GET /admin/assets/plinthwick.css HTTP/1.1\r\n" + Host() + "\r\n";
  // Two requests in one write, then a third: each answered in turn.
  util::UniqueFd fd = Connect(Port());
  ASSERT_TRUE(fd);
  SendAll(fd.get(), get + get);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  SendAll(fd.get(), "\r\n" + get);  // a stray line break before a request is allowed
  Answer a = ReadAll(fd.get(), std::chrono::milliseconds(1500));
  std::size_t answers = 0;
  for (std::size_t at = 0; (at = a.bytes.find("HTTP/1.1 200 OK", at)) != std::string::npos; ++at) ++answers;
  EXPECT_EQ(answers, 3u);
  EXPECT_FALSE(a.closed);
}

// A multipart body that breaks part-way is answered and its connection
// closed: what followed in the body is never read as a request of its own.
TEST_F(HostileTest, ABrokenBodyHidesNoRequest) {
  testutil::LogCapture quiet;
  Start();
  const std::string id = stor::NewID().String();
  const std::string hidden_form = "id=" + id + "&name=smuggled";
  const std::string hidden = "POST /admin/tag/save/ HTTP/1.1\r\n" + Host() +
                             "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                             std::to_string(hidden_form.size()) + "\r\n\r\n" + hidden_form;
  const std::string body = "--B\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nx\r\n--B\r\nno colon here\r\n\r\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
           {"inside the declared length",
            "POST /admin/tag/save/ HTTP/1.1\r\n" + Host() + "Content-Type: multipart/form-data; boundary=B\r\n" +
                "Content-Length: " + std::to_string(body.size() + hidden.size()) + "\r\n\r\n" + body + hidden},
           {"after a chunked body that breaks",
            "POST /admin/tag/save/ HTTP/1.1\r\n" + Host() + "Content-Type: multipart/form-data; boundary=B\r\n" +
                "Transfer-Encoding: chunked\r\n\r\n" + fmt::format("{:x}\r\n", body.size()) + body + "\r\nzz\r\n" + hidden},
  };
  for (const auto& [name, raw] : cases) {
    SCOPED_TRACE(name);
    Answer a = Exchange(Port(), raw);
    EXPECT_TRUE(a.Status().starts_with("HTTP/1.1 400 ")) << a.Status();
    EXPECT_EQ(a.bytes.find("HTTP/1.1 302"), std::string::npos) << a.bytes;
    EXPECT_TRUE(a.closed);
  }
  auto tag = stor::tag::FetchByID(*db_, stor::ID(id));
  EXPECT_FALSE(tag) << "the hidden request was served";
}

TEST_F(HostileTest, RefusedBodiesAndHugeHeadsLeaveMemoryFlat) {
  testutil::LogCapture quiet;
  Start();
  const std::int64_t before = Resident();
  const std::string chunk(1 << 20, 'x');
  auto flood = [&](const std::string& head, std::int64_t bytes) {
    util::UniqueFd fd = Connect(Port());
    ASSERT_TRUE(fd);
    SendAll(fd.get(), head);
    for (std::int64_t sent = 0; sent < bytes; sent += static_cast<std::int64_t>(chunk.size())) {
      if (::send(fd.get(), chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) break;  // the server closed
    }
    (void)ReadAll(fd.get(), std::chrono::seconds(2));
  };
  for (int i = 0; i < 3; ++i) {
    // A foreign page's upload: refused on its origin, never read.
    flood("POST /admin/post/save/ HTTP/1.1\r\n" + Host() +
              "Origin: http://evil.example\r\nContent-Type: multipart/form-data; boundary=B\r\n"
              "Content-Length: 400000000\r\n\r\n",
          400 << 20);
  }
  flood("GET /admin/" , 1 << 30);                                  // one endless request line
  flood("GET /admin/ HTTP/1.1\r\n" + Host() + "X-A: ", 1 << 30);  // one endless header line
  std::string headers;
  for (int i = 0; i < 128; ++i) headers += "X-" + std::to_string(i) + ": " + std::string(8000, 'h') + "\r\n";
  flood("GET /admin/ HTTP/1.1\r\n" + Host() + headers, 0);         // a thousand 8 KB header lines
  const std::int64_t after = Resident();
  EXPECT_LT(after - before, 40 << 20) << "resident memory grew from " << before << " to " << after;
  // And the console still answers.
  auto res = Get("/admin/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

// Clients that send a byte now and then hold only their own connection:
// the console answers others meanwhile, and cuts them off at the head's
// deadline or below the minimum body rate.
TEST_F(HostileTest, SlowClientsNeitherBlockNorStay) {
  testutil::LogCapture quiet;
  Start();
  std::vector<util::UniqueFd> slow;
  for (int i = 0; i < 64; ++i) {
    slow.push_back(Connect(Port()));
    ASSERT_TRUE(slow.back());
    SendAll(slow.back().get(), "G");
  }
  util::UniqueFd slow_body = Connect(Port());
  SendAll(slow_body.get(), "POST /admin/tag/save/ HTTP/1.1\r\n" + Host() +
                               "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 1000000\r\n\r\nid=");
  for (int i = 0; i < 3; ++i) {
    auto res = Get("/admin/");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    for (auto& fd : slow) SendAll(fd.get(), "E");
    SendAll(slow_body.get(), "A");
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }
  // Past the head deadline (10 s from the connect) and the body's grace.
  Answer head = ReadAll(slow.front().get(), std::chrono::seconds(8));
  EXPECT_TRUE(head.Status().starts_with("HTTP/1.1 408 ")) << head.Status();
  EXPECT_TRUE(head.closed);
  Answer body = ReadAll(slow_body.get(), std::chrono::seconds(8));
  EXPECT_TRUE(body.Status().starts_with("HTTP/1.1 408 ")) << body.Status();
  EXPECT_TRUE(body.closed);
}

// On loopback, another local account is refused (the tests run as root and
// switch the client's user in a child process).
TEST_F(HostileTest, OtherLocalUsersAreRefused) {
  testutil::LogCapture log;
  Guard g;
  g.users = {1234};
  Start(g);
  const int port = Port();
  const std::string raw = "GET /admin/ HTTP/1.1\r\n" + Host() + "Connection: close\r\n\r\n";
  struct Case {
    const char* name;
    uid_t uid;
    const char* status;
  };
  const Case cases[] = {
      {"root", 0, "HTTP/1.1 200 "},
      {"the site's owner", 1234, "HTTP/1.1 200 "},
      {"another user", 65534, "HTTP/1.1 403 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string status = testutil::InChild([&] {
      if (c.uid != 0 && ::setresuid(c.uid, c.uid, c.uid) != 0) return std::string("setuid failed");
      return Exchange(port, raw).Status();
    });
    EXPECT_TRUE(status.starts_with(c.status)) << status;
  }
  EXPECT_TRUE(log.Contains("refused a connection of another local user")) << log.text();
}

// A range of another unit or reversed is ignored, and a path that would
// read as another host is never sent as a redirect there.
TEST_F(HostileTest, PreviewRedirectsStayOnTheSite) {
  testutil::LogCapture quiet;
  std::filesystem::create_directories(dest_ + "/evil.example");
  Start();
  for (const char* target : {"//evil.example", "/%2Fevil.example", "/%5Cevil.example", "/\\evil.example"}) {
    SCOPED_TRACE(target);
    util::UniqueFd fd = Connect(preview_->Port());
    SendAll(fd.get(), std::string("GET ") + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    Answer a = ReadAll(fd.get(), std::chrono::seconds(5));
    const std::size_t loc = a.bytes.find("\r\nLocation: ");
    if (loc == std::string::npos) continue;  // not a redirect at all
    const std::string location = a.bytes.substr(loc + 12, a.bytes.find("\r\n", loc + 12) - loc - 12);
    EXPECT_TRUE(location.starts_with("/") && !location.starts_with("//") && !location.starts_with("/\\")) << location;
  }
}

}  // namespace
}  // namespace web
