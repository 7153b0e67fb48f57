#include "ffmpeg/launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string_view>

#include <fmt/format.h>

#include "ffmpeg/hostpath.h"
#include "ffmpeg/lookup.h"
#include "util/files.h"
#include "util/log/log.h"

namespace ffmpeg {

namespace {

using util::UniqueFd;
using Clock = util::Context::Clock;

constexpr std::uint32_t kProtocol = 2;
// Upper bound of a request or reply on the wire: two captured streams and a
// little more.
constexpr size_t kMaxMessage = 2 * kCaptureLimit + 64 * 1024;
// How long a caller whose context ended waits for the launcher to confirm
// that the tool was killed.
constexpr auto kKillGrace = std::chrono::seconds(5);
constexpr int kPollMs = 50;

constexpr const char* kRandom = "/dev/urandom";

util::Error Errno(std::string_view what, int err = errno) {
  return util::Error(fmt::format("{}: {}", what, std::strerror(err)));
}

util::Error LauncherError(const util::Error& cause) { return util::Wrap(cause, "media tool launcher"); }

// --- Wire format: little framing of integers and length-prefixed strings.

class Writer {
 public:
  template <class T>
  void Put(T v) {
    buf_.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  void Str(std::string_view s) {
    Put(static_cast<std::uint32_t>(s.size()));
    buf_.append(s);
  }
  // The bytes, preceded by their length.
  std::string Framed() const {
    std::string out;
    std::uint32_t n = static_cast<std::uint32_t>(buf_.size());
    out.append(reinterpret_cast<const char*>(&n), sizeof n);
    return out + buf_;
  }

 private:
  std::string buf_;
};

class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  template <class T>
  bool Get(T& v) {
    if (data_.size() < sizeof v) return false;
    std::memcpy(&v, data_.data(), sizeof v);
    data_.remove_prefix(sizeof v);
    return true;
  }
  bool Str(std::string& s) {
    std::uint32_t n = 0;
    if (!Get(n) || data_.size() < n) return false;
    s.assign(data_.substr(0, n));
    data_.remove_prefix(n);
    return true;
  }

 private:
  std::string_view data_;
};

bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads exactly n bytes; false on end of file or error.
bool RecvExact(int fd, char* buf, size_t n) {
  while (n > 0) {
    ssize_t got = ::recv(fd, buf, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buf += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

// Reads one framed message.
util::Result<std::string> RecvFramed(int fd) {
  std::uint32_t n = 0;
  if (!RecvExact(fd, reinterpret_cast<char*>(&n), sizeof n)) return util::Fail("connection closed");
  if (n > kMaxMessage) return util::Fail("message too long");
  std::string body(n, '\0');
  if (!RecvExact(fd, body.data(), n)) return util::Fail("connection closed");
  return body;
}

// A request: the protocol, its kind, the time left to its caller
// (milliseconds, -1 for no limit), then what the kind needs: a tool run's
// argument list and paths, or a host name to look up.
enum : std::uint8_t { kRequestRun = 0, kRequestLookup = 1 };

Writer RequestHead(std::uint8_t kind, std::int64_t timeout_ms) {
  Writer w;
  w.Put(kProtocol);
  w.Put(kind);
  w.Put(timeout_ms);
  return w;
}

std::string EncodeRun(const Request& req, std::int64_t timeout_ms) {
  Writer w = RequestHead(kRequestRun, timeout_ms);
  w.Put(static_cast<std::uint8_t>(req.op));
  w.Str(req.input);
  w.Str(req.output);
  return w.Framed();
}

std::string EncodeLookup(const std::string& host, std::int64_t timeout_ms) {
  Writer w = RequestHead(kRequestLookup, timeout_ms);
  w.Str(host);
  return w.Framed();
}

// A reply: its kind, then the tool's end, the address found, or a failure.
enum : std::uint8_t { kReplyOutcome = 0, kReplyError = 1, kReplyAddress = 2 };

std::string EncodeError(const util::Error& err) {
  Writer w;
  w.Put(kReplyError);
  w.Put(static_cast<std::int32_t>(err.code()));
  w.Str(err.text());
  return w.Framed();
}

std::string EncodeOutcome(const util::Result<Outcome>& r) {
  if (!r) return EncodeError(r.error());
  Writer w;
  w.Put(kReplyOutcome);
  w.Put(static_cast<std::uint8_t>(r->exited));
  w.Put(static_cast<std::int32_t>(r->status));
  w.Put(static_cast<std::int32_t>(r->signal));
  w.Str(r->out);
  w.Str(r->err);
  return w.Framed();
}

std::string EncodeAddress(const util::Result<std::string>& r) {
  if (!r) return EncodeError(r.error());
  Writer w;
  w.Put(kReplyAddress);
  w.Str(*r);
  return w.Framed();
}

// The rest of a reply of kind want; a failure reply is its error.
util::Result<Reader> OpenReply(std::string_view body, std::uint8_t want) {
  Reader r(body);
  std::uint8_t kind = 0;
  if (!r.Get(kind)) return util::Fail("malformed reply");
  if (kind == kReplyError) {
    std::int32_t code = 0;
    std::string text;
    if (!r.Get(code) || !r.Str(text)) return util::Fail("malformed reply");
    // Only the codes a request can end with cross the process boundary.
    auto c = static_cast<util::Code>(code);
    if (c != util::Code::Canceled && c != util::Code::DeadlineExceeded) c = util::Code::None;
    return util::Fail(util::Error(c, text));
  }
  if (kind != want) return util::Fail("malformed reply");
  return r;
}

util::Result<Outcome> DecodeOutcome(std::string_view body) {
  Reader r = TRY(OpenReply(body, kReplyOutcome));
  Outcome o;
  std::uint8_t exited = 0;
  std::int32_t status = 0, signal = 0;
  if (!r.Get(exited) || !r.Get(status) || !r.Get(signal) || !r.Str(o.out) || !r.Str(o.err)) {
    return util::Fail("malformed reply");
  }
  o.exited = exited != 0;
  o.status = status;
  o.signal = signal;
  return o;
}

util::Result<std::string> DecodeAddress(std::string_view body) {
  Reader r = TRY(OpenReply(body, kReplyAddress));
  std::string addr;
  if (!r.Str(addr)) return util::Fail("malformed reply");
  return addr;
}

// --- Descriptor passing over the shared socket.

// One byte of payload with room for one passed descriptor. Not copyable:
// the message points into the object itself.
struct FdMessage {
  char byte = 'R';
  iovec iov{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg{};

  FdMessage() {
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
  }
  FdMessage(const FdMessage&) = delete;
  FdMessage& operator=(const FdMessage&) = delete;
};

bool SendFd(int channel, int fd) {
  FdMessage m;
  msghdr& msg = m.msg;
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
  ssize_t n;
  do {
    n = ::sendmsg(channel, &msg, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n == 1;
}

// Receives one passed descriptor: its value, -1 at end of file, -2 for a
// message without one (or an error worth retrying).
int RecvFd(int channel) {
  FdMessage m;
  msghdr& msg = m.msg;
  ssize_t n = ::recvmsg(channel, &msg, MSG_CMSG_CLOEXEC);
  if (n == 0) return -1;
  if (n < 0) return errno == EINTR ? -2 : -1;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(sizeof(int))) {
      int fd = -1;
      std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
      return fd;
    }
  }
  return -2;
}

// --- The launcher process.

// The program's host path, found like a shell finds it, in the launcher's
// own PATH (absolute entries only).
util::Result<std::string> LookPath(const char* name) {
  const char* env = std::getenv("PATH");
  std::string_view dirs = (env != nullptr && *env != '\0') ? env : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate = fmt::format("{}/{}", dir, name);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      std::error_code ec;
      auto real = std::filesystem::canonical(candidate, ec);
      return ec ? candidate : real.string();
    }
  }
  return util::Fail(fmt::format("exec: \"{}\": executable file not found in $PATH", name));
}

util::Result<Outcome> Serve(const LauncherConfig& config, int root_fd, const Request& req, const util::Context& ctx,
                            int sock) {
  Job job;
  job.program = TRY(LookPath(Program(req.op)));
  HostFile input = TRY(OpenTmpFile(root_fd, config.tmp_dir, req.input, TmpMode::Input));
  job.rules.push_back({input.path, Access::Read, input.fd.get()});
  HostFile output;
  if (WritesOutput(req.op)) {
    output = TRY(OpenTmpFile(root_fd, config.tmp_dir, req.output, TmpMode::Output));
    job.rules.push_back({output.path, Access::Write, output.fd.get()});
    job.rules.push_back({kRandom, Access::Read});
  } else {
    job.capture_stdout = true;
  }
  // Real host paths keep the file names, whose extensions choose formats.
  job.args = Arguments(req.op, input.path, output.path);
  return RunSandboxed(job, ctx, sock);
}

// A forked handler: one request, one reply. A caller that hangs up ends
// the work.
void Handle(const LauncherConfig& config, int root_fd, int sock) {
  std::string reply = EncodeError(util::Error("malformed request"));
  if (auto body = RecvFramed(sock)) {
    Reader r(*body);
    std::uint32_t protocol = 0;
    std::uint8_t kind = 0;
    std::int64_t timeout_ms = -1;
    if (r.Get(protocol) && protocol == kProtocol && r.Get(kind) && r.Get(timeout_ms)) {
      util::Context ctx;
      if (timeout_ms >= 0) ctx = ctx.WithTimeout(std::chrono::milliseconds(timeout_ms));
      std::uint8_t op = 0;
      Request req;
      std::string host;
      if (kind == kRequestRun && r.Get(op) && ValidOp(op) && r.Str(req.input) && r.Str(req.output)) {
        req.op = static_cast<Op>(op);
        reply = EncodeOutcome(Serve(config, root_fd, req, ctx, sock));
      } else if (kind == kRequestLookup && r.Str(host)) {
        reply = EncodeAddress(LookUpHost(ctx, host, sock));
      }
    }
  }
  SendAll(sock, reply);
}

// Closes every descriptor except those in keep (sorted).
void CloseAllBut(std::vector<int> keep) {
  std::sort(keep.begin(), keep.end());
  unsigned next = 0;
  for (int fd : keep) {
    if (static_cast<unsigned>(fd) > next) ::close_range(next, static_cast<unsigned>(fd) - 1, 0);
    next = static_cast<unsigned>(fd) + 1;
  }
  ::close_range(next, UINT_MAX, 0);
}

[[noreturn]] void LauncherMain(const LauncherConfig& config, int channel, pid_t parent) {
  auto fail = [&](const util::Error& err) {
    std::string msg = "E" + err.text();
    ::send(channel, msg.data(), msg.size(), MSG_NOSIGNAL);
    ::_exit(1);
  };
  if (auto st = TakeIdentity(config.identity); !st) fail(st.error());
  // The parent-death signal is reset by a change of identity, so it is set
  // after it; the check catches a parent that died before.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(0);

  UniqueFd root(::open(config.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root) fail(util::PathError("open", config.root, errno));
  // Nothing of the parent's stays open but the standard descriptors, which
  // are kept so that no socket of ours takes their numbers.
  CloseAllBut({0, 1, 2, channel, root.get()});

  // Handlers are reaped by the kernel.
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sa.sa_flags = SA_NOCLDWAIT;
  ::sigaction(SIGCHLD, &sa, nullptr);

  if (::send(channel, "K", 1, MSG_NOSIGNAL) != 1) ::_exit(1);
  while (true) {
    int sock = RecvFd(channel);
    if (sock == -1) ::_exit(0);  // the main process is gone
    if (sock < 0) continue;
    pid_t pid = ::fork();
    if (pid == 0) {
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      ::sigaction(SIGCHLD, &dfl, nullptr);
      ::close(channel);
      Handle(config, root.get(), sock);
      ::_exit(0);
    }
    if (pid < 0) SendAll(sock, EncodeError(Errno("fork")));
    ::close(sock);
  }
}

// The time left to the caller, as the launcher receives it.
std::int64_t TimeoutMs(const util::Context& ctx) {
  auto deadline = ctx.Deadline();
  if (!deadline) return -1;
  return std::max<std::int64_t>(1, std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count());
}

// Sends one request over a socket pair of its own and returns the reply's
// body. When ctx ends first, hangs up (which stops the handler's work) and
// waits a little for the handler to confirm; the result is then ctx's error.
util::Result<std::string> Exchange(int channel, const util::Context& ctx, const std::string& request) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    return util::Fail(LauncherError(Errno("socketpair")));
  }
  UniqueFd sock(pair[0]), theirs(pair[1]);
  // One message per request: sends from several threads never interleave.
  if (!SendFd(channel, theirs.get())) return util::Fail(LauncherError(Errno("send")));
  theirs.Reset();
  if (!SendAll(sock.get(), request)) return util::Fail(LauncherError(Errno("send")));

  std::optional<util::Error> ended;
  std::optional<Clock::time_point> give_up;
  while (true) {
    if (!ended) {
      if (auto st = ctx.Err(); !st) {
        ended = st.error();
        ::shutdown(sock.get(), SHUT_WR);
        give_up = Clock::now() + kKillGrace;
      }
    }
    if (give_up && Clock::now() >= *give_up) return util::Fail(*ended);
    pollfd p{sock.get(), POLLIN, 0};
    int ready = ::poll(&p, 1, kPollMs);
    if (ready < 0 && errno != EINTR) return util::Fail(LauncherError(Errno("poll")));
    if (ready > 0) break;
  }
  auto body = RecvFramed(sock.get());
  if (ended) return util::Fail(*ended);
  if (!body) return util::Fail(LauncherError(body.error()));
  return body;
}

std::mutex g_mu;
std::shared_ptr<Launcher> g_launcher;

}  // namespace

Launcher::~Launcher() {
  channel_.Reset();
  if (pid_ <= 0) return;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

util::Result<Outcome> Launcher::Run(const util::Context& ctx, const Request& req) const {
  TRY(ctx.Err());
  std::string body = TRY(Exchange(channel_.get(), ctx, EncodeRun(req, TimeoutMs(ctx))));
  return DecodeOutcome(body);
}

util::Result<std::string> Launcher::Lookup(const util::Context& ctx, const std::string& host) const {
  TRY(ctx.Err());
  std::string body = TRY(Exchange(channel_.get(), ctx, EncodeLookup(host, TimeoutMs(ctx))));
  return DecodeAddress(body);
}

util::Result<std::shared_ptr<Launcher>> StartLauncher(const LauncherConfig& config) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    return util::Fail(LauncherError(Errno("socketpair")));
  }
  UniqueFd mine(pair[0]), theirs(pair[1]);
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) return util::Fail(LauncherError(Errno("fork")));
  if (pid == 0) {
    mine.Reset();
    LauncherMain(config, theirs.get(), parent);
  }
  theirs.Reset();

  // The launcher answers once it has taken its identity.
  char buf[4096];
  ssize_t n;
  do {
    n = ::recv(mine.get(), buf, sizeof buf, 0);
  } while (n < 0 && errno == EINTR);
  if (n == 1 && buf[0] == 'K') {
    if (int abi = LandlockABI(); abi < 1) {
      util::log::Warn("the kernel offers no Landlock sandbox: audio and video files cannot be processed");
    } else {
      util::log::Debug("media tool launcher started", {{"pid", pid}, {"landlock_abi", abi}});
    }
    return std::make_shared<Launcher>(pid, std::move(mine));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (n > 0 && buf[0] == 'E') {
    return util::Fail(LauncherError(util::Error(std::string(buf + 1, static_cast<size_t>(n - 1)))));
  }
  return util::Fail(LauncherError(util::Error("ended at start")));
}

void SetLauncher(std::shared_ptr<Launcher> launcher) {
  std::lock_guard lock(g_mu);
  g_launcher = std::move(launcher);
}

std::shared_ptr<Launcher> CurrentLauncher() {
  std::lock_guard lock(g_mu);
  return g_launcher;
}

}  // namespace ffmpeg
