/*
 * Accepts connections on one listening socket and serves each on a thread of its own, within
 * bounds on their number. Bind has to succeed before Run, which takes clients until Stop wakes it
 * or the socket fails, then waits for the open connections to end. Accept enters a connection in
 * the live list and the counters, and Serve takes it out when the exchange is over. One mutex
 * guards the list, the counters and the flags. Stop does not wait, so Run must have returned
 * before the Server goes.
 */
#include "web/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include "util/fd.h"
#include "util/log/log.h"
#include "web/exchange.h"
#include "web/http/conn.h"
#include "web/http/limits.h"
#include "web/http/peer.h"

namespace web {

namespace {

// The client's address without its port, for the per-address bound.
std::string PeerAddress(const sockaddr_storage& ss) {
  // Zeroed, so an address of another family comes back as an empty string.
  char buf[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(ss).sin_addr, buf, sizeof buf);
  } else if (ss.ss_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(ss).sin6_addr, buf, sizeof buf);
  }
  return buf;
}

// An answer for a connection that is not served at all, written without
// reading anything.
void Turn(int fd, std::string_view why) {
  // The length counts the newline after why: "too many connections" is 20 bytes and is announced
  // as 21. The send must neither block nor raise SIGPIPE, since Accept calls this on the accepting
  // thread with the lock held; a failed send is ignored.
  const std::string msg = fmt::format(
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
      "X-Content-Type-Options: nosniff\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}\n",
      why.size() + 1, why);
  (void)!::send(fd, msg.data(), msg.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

struct Server::Impl {
  const Router& router;
  Guard guard;
  util::UniqueFd listener;
  // Stop writes to it to end the poll in Run. Nothing reads it back, so it stays readable.
  util::UniqueFd wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};

  struct Live {
    int fd;
    std::string addr;
    bool foreign;     // a local user the console refuses
    bool busy = false;  // serving a request (else waiting for one)
  };
  mutable std::mutex mu;
  std::condition_variable ended;  // a connection ended
  // A list, because each serving thread keeps an iterator to its entry, which has to stay valid
  // while others come and go.
  std::list<Live> live;
  std::map<std::string, int> per_addr;
  int foreign = 0;
  bool stopping = false;
  bool running = false;

  Impl(const Router& r, Guard g) : router(r), guard(std::move(g)) {}

  class Control final : public ConnControl {
   public:
    Control(Impl& impl, std::list<Live>::iterator me) : impl_(impl), me_(me) {}
    bool Idle() override {
      // Both steps share one lock with Stop: either Stop finds the connection idle and shuts it
      // down, or this call returns false.
      std::lock_guard lock(impl_.mu);
      me_->busy = false;
      return !impl_.stopping;
    }
    void Busy() override {
      std::lock_guard lock(impl_.mu);
      me_->busy = true;
    }
    bool Stopping() const override {
      std::lock_guard lock(impl_.mu);
      return impl_.stopping;
    }

   private:
    Impl& impl_;
    std::list<Live>::iterator me_;
  };

  void Accept(util::UniqueFd fd, const sockaddr_storage& from);
  void Serve(util::UniqueFd fd, std::list<Live>::iterator me, std::optional<uid_t> uid);
};

void Server::Impl::Accept(util::UniqueFd fd, const sockaddr_storage& from) {
  const std::string addr = PeerAddress(from);
  std::optional<uid_t> uid;
  // Looked up before the lock is taken, so that it holds up no serving thread; without loopback
  // uid stays empty.
  if (guard.loopback) uid = http::PeerUID(fd.get());
  const bool is_foreign = !UserAllowed(guard, uid);
  std::list<Live>::iterator me;
  {
    // The checks and the new entry share one lock, so the counts stay true and Stop either sees
    // the connection in live or has it turned away here.
    std::lock_guard lock(mu);
    const char* full = nullptr;
    if (stopping) {
      full = "the server is stopping";
    } else if (static_cast<int>(live.size()) >= http::kMaxConns) {
      full = "too many connections";
    } else if (per_addr[addr] >= http::kMaxConnsPerAddr) {
      full = "too many connections from one address";
    } else if (is_foreign && foreign >= http::kMaxForeignConns) {
      full = "too many connections";
    }
    if (full != nullptr) {
      util::log::Warn("connection turned away", {{"peer", addr}, {"reason", full}});
      Turn(fd.get(), full);
      return;
    }
    live.push_back(Live{fd.get(), addr, is_foreign});
    me = std::prev(live.end());
    ++per_addr[addr];
    if (is_foreign) ++foreign;
  }
  // Detached, as nothing joins it: Run waits for live to empty instead.
  std::thread([this, fd = std::move(fd), me, uid]() mutable { Serve(std::move(fd), me, uid); }).detach();
}

void Server::Impl::Serve(util::UniqueFd fd, std::list<Live>::iterator me, std::optional<uid_t> uid) {
  {
    http::Conn conn(std::move(fd));
    Control control(*this, me);
    Exchange(conn, router, guard, control, uid, me->addr);
    // The socket is closed before the connection leaves the list, so that
    // Stop never shuts down a number the system has given to another file.
    std::lock_guard lock(mu);
    conn = http::Conn(util::UniqueFd());
    // An address whose count falls to 0 is dropped, or the map would keep an entry for it after
    // its last connection. This reads the list entry, so it comes before the erase.
    if (--per_addr[me->addr] == 0) per_addr.erase(me->addr);
    if (me->foreign) --foreign;
    live.erase(me);
    // Under the lock: once it is released, Run may return and the server
    // go, and this thread touches nothing of it any more.
    ended.notify_all();
  }
}

Server::Server(const Router& router, Guard guard) : impl_(std::make_unique<Impl>(router, std::move(guard))) {}

Server::~Server() { Stop(); }

util::Status Server::Bind(const std::string& host, int port) {
  const std::string where = fmt::format("{}:{}", host, port);
  std::string name = host;
  // An empty host listens on all IPv4 interfaces, and localhost means the IPv4 loopback without a
  // lookup.
  if (name.empty()) name = "0.0.0.0";
  if (name == "localhost") name = "127.0.0.1";
  sockaddr_storage ss{};
  socklen_t len = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&ss);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&ss);
  if (::inet_pton(AF_INET, name.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<std::uint16_t>(port));
    len = sizeof *v4;
  } else if (::inet_pton(AF_INET6, name.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<std::uint16_t>(port));
    len = sizeof *v6;
  } else {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* res = nullptr;
    // No service is passed, so the addresses come without a port and it is filled in below. The
    // first address found is the one used.
    if (int e = ::getaddrinfo(name.c_str(), nullptr, &hints, &res); e != 0 || res == nullptr) {
      return util::Fail(fmt::format("listen {}: {}", where, e != 0 ? ::gai_strerror(e) : "no address"));
    }
    std::memcpy(&ss, res->ai_addr, res->ai_addrlen);
    len = res->ai_addrlen;
    ::freeaddrinfo(res);
    if (ss.ss_family == AF_INET) v4->sin_port = htons(static_cast<std::uint16_t>(port));
    if (ss.ss_family == AF_INET6) v6->sin6_port = htons(static_cast<std::uint16_t>(port));
  }
  util::UniqueFd fd(::socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return util::Fail(fmt::format("listen {}: {}", where, std::strerror(errno)));
  // Lets a restarted server bind while connections of the last run linger in TIME_WAIT.
  int one = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd.get(), 512) != 0) {
    return util::Fail(fmt::format("listen {}: {}", where, std::strerror(errno)));
  }
  // Port 0 lets the system choose, so the real number is read back from the socket.
  sockaddr_storage bound{};
  socklen_t blen = sizeof bound;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &blen);
  port_ = ntohs(bound.ss_family == AF_INET ? reinterpret_cast<sockaddr_in&>(bound).sin_port
                                           : reinterpret_cast<sockaddr_in6&>(bound).sin6_port);
  impl_->listener = std::move(fd);
  return {};
}

util::Status Server::Run() {
  Impl& s = *impl_;
  if (!s.listener) return util::Fail("the server is not bound to an address");
  {
    std::lock_guard lock(s.mu);
    // Stop may come before Run, which then has nothing to do and reports success.
    if (s.stopping) return {};
    s.running = true;
  }
  util::Status result;
  while (true) {
    pollfd fds[2] = {{s.listener.get(), POLLIN, 0}, {s.wake.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      result = util::Fail(fmt::format("the listening socket failed: {}", std::strerror(errno)));
      break;
    }
    if (fds[1].revents != 0) break;  // Stop
    if (fds[0].revents & (POLLERR | POLLNVAL)) {
      result = util::Fail("the listening socket failed");
      break;
    }
    sockaddr_storage from{};
    socklen_t flen = sizeof from;
    int c = ::accept4(s.listener.get(), reinterpret_cast<sockaddr*>(&from), &flen, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (c < 0) {
      // Out of descriptors or a connection that died in the queue: the
      // listener itself is fine. Pause a moment so a full table can drain.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      continue;
    }
    s.Accept(util::UniqueFd(c), from);
  }
  // Reached after a failure as well as after Stop, so the flag is set here too. Idle connections
  // are shut down to end their wait; busy ones are left alone and learn of it through Control.
  std::unique_lock lock(s.mu);
  s.stopping = true;
  for (auto& l : s.live) {
    if (!l.busy) ::shutdown(l.fd, SHUT_RDWR);
  }
  // The wait releases the lock, which the serving threads need to remove themselves.
  s.ended.wait(lock, [&] { return s.live.empty(); });
  s.running = false;
  s.listener.Reset();
  return result;
}

void Server::Stop() {
  Impl& s = *impl_;
  std::lock_guard lock(s.mu);
  s.stopping = true;
  const std::uint64_t one = 1;
  (void)!::write(s.wake.get(), &one, sizeof one);
  for (auto& l : s.live) {
    if (!l.busy) ::shutdown(l.fd, SHUT_RDWR);
  }
}

bool Server::Running() const {
  std::lock_guard lock(impl_->mu);
  return impl_->running;
}

int Server::OpenConnections() const {
  std::lock_guard lock(impl_->mu);
  return static_cast<int>(impl_->live.size());
}

util::Result<std::pair<std::string, int>> SplitHostPort(const std::string& addr) {
  std::string host;
  std::string_view port;
  if (addr.starts_with('[')) {
    // For [::1]:8080 end is 4, so the host is the 3 characters ::1 and the port starts at 6.
    std::size_t end = addr.find("]:");
    if (end == std::string::npos) return util::Fail(fmt::format("invalid address {}", addr));
    host = addr.substr(1, end - 1);
    port = std::string_view(addr).substr(end + 2);
  } else {
    std::size_t colon = addr.rfind(':');
    // The first and last colon must be the same one, so an IPv6 address without brackets is
    // refused, as its port could not be told apart.
    if (colon == std::string::npos || addr.find(':') != colon) return util::Fail(fmt::format("invalid address {}", addr));
    host = addr.substr(0, colon);
    port = std::string_view(addr).substr(colon + 1);
  }
  int p = 0;
  // Five digits make at most 99999, so p cannot overflow before the range check.
  if (port.empty() || port.size() > 5) return util::Fail(fmt::format("invalid address {}", addr));
  for (char c : port) {
    if (c < '0' || c > '9') return util::Fail(fmt::format("invalid address {}", addr));
    p = p * 10 + (c - '0');
  }
  if (p > 65535) return util::Fail(fmt::format("invalid address {}", addr));
  if (host.empty()) host = "0.0.0.0";
  return std::pair{host, p};
}

}  // namespace web
