// The console's server on hostile requests: bytes sent over a real
// loopback connection as a multipart body, a URL-encoded body, or a whole
// raw request. Whatever arrives, the server answers and keeps serving, and
// a form it accepts holds no more than the limits allow.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include "check.h"
#include "util/log/log.h"
#include "web/formread.h"
#include "web/router.h"
#include "web/server.h"

namespace {

struct Harness {
  web::Router router;
  std::unique_ptr<web::Server> server;
  std::thread serving;

  Harness() {
    util::log::SetSink([](std::string_view) {});
    router.Handle("POST /f/", [](web::Request& req, web::Response& res) {
      if (auto st = req.ParseForm(); !st) {
        res.Send(400, "text/plain", st.error().text());
        return;
      }
      std::int64_t values = 0;
      for (const auto& [k, v] : req.GetForm().Fields) values += static_cast<std::int64_t>(v.size());
      fuzz::Check(values <= web::kMaxValueBytes, "form values beyond their limit");
      std::int64_t in_memory = 0;
      for (const auto& f : req.GetForm().Files) {
        if (!f->Spooled()) in_memory += f->Size();
        auto r = f->Open();
        fuzz::Check(r.has_value(), "an upload cannot be read back");
        fuzz::Check((*r)->Size() == f->Size(), "an upload reads back at another size");
      }
      fuzz::Check(in_memory <= web::kMemoryBudget, "uploads held in memory beyond the budget");
      res.Send(200, "text/plain", "ok");
    });
    router.Mount("/", [](web::Request&, web::Response& res) { res.Send(404, "text/plain", "no"); });
    server = std::make_unique<web::Server>(router, web::Guard{});
    if (!server->Bind("127.0.0.1", 0)) __builtin_trap();
    serving = std::thread([this] { (void)server->Run(); });
    while (!server->Running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // At the fuzzer's exit: a serving thread still running would end the
  // process with std::terminate.
  ~Harness() {
    server->Stop();
    if (serving.joinable()) serving.join();
  }
};

// Sends the bytes and reads the answer until the server closes or wait_ms
// pass without a byte; the answer's status line is returned. The
// connection is not half-closed: the server takes a client that shuts its
// sending side as gone and does not answer it, as no browser does.
//
// The fuzzer's own timer interrupts blocking calls with a signal now and
// then, and a socket with a timeout does not resume a call on its own: an
// interrupted call is made again, else an answer on its way reads as none.
std::string Exchange(int port, const std::string& bytes, int wait_ms) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{wait_ms / 1000, (wait_ms % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  int c = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  if (c != 0 && errno == EINTR) {
    // The connection goes on being made; wait until it is or has failed.
    pollfd p{fd, POLLOUT, 0};
    while ((c = ::poll(&p, 1, wait_ms)) < 0 && errno == EINTR) {
    }
    int err = 0;
    socklen_t len = sizeof err;
    c = (c == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) ? 0 : -1;
  }
  fuzz::Check(c == 0, "server stopped accepting");
  for (std::string_view rest = bytes; !rest.empty();) {
    ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the server may close on a request it refuses
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  std::string answer;
  char buf[4096];
  while (true) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return answer.substr(0, answer.find("\r\n"));
}

std::string Request(std::string_view type, std::string_view body) {
  return "POST /f/ HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: " + std::string(type) +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness h;
  if (size == 0) return 0;
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string bytes;
  switch (data[0] % 3) {
    case 0:
      bytes = Request("multipart/form-data; boundary=XyZ", in);
      break;
    case 1:
      bytes = Request("application/x-www-form-urlencoded", in);
      break;
    default:
      bytes = std::string(in);
      break;
  }
  // A raw request may leave the connection open: a short wait is enough.
  Exchange(h.server->Port(), bytes, 200);
  // Still serving: a well-formed request is answered (the wait is generous:
  // a sanitised build on a busy machine answers slowly).
  std::string status = Exchange(h.server->Port(), Request("application/x-www-form-urlencoded", "a=1"), 15000);
  fuzz::Check(status == "HTTP/1.1 200 OK", "server no longer answers a plain form: \"" + status + "\"");
  // Each connection has a thread of its own that ends a moment after its
  // client: the input is over once they are gone, so that the leak check
  // after it sees no memory still in a connection's hands.
  for (int i = 0; i < 2000 && h.server->OpenConnections() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  fuzz::Check(h.server->OpenConnections() == 0, "a connection outlived its client by two seconds");
  return 0;
}
