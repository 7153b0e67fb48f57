#include "ffmpeg/launcher.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>

#include <fmt/format.h>

#include "ffmpeg/fdpass.h"
#include "ffmpeg/launchermain.h"
#include "ffmpeg/wire.h"
#include "util/log/log.h"

namespace ffmpeg {

namespace {

using util::UniqueFd;
using Clock = util::Context::Clock;

// How long a caller whose context ended waits for the launcher to confirm
// that the tool was killed.
constexpr auto kKillGrace = std::chrono::seconds(5);
constexpr int kPollMs = 50;

util::Error Errno(std::string_view what, int err = errno) {
  return util::Error(fmt::format("{}: {}", what, std::strerror(err)));
}

util::Error LauncherError(const util::Error& cause) { return util::Wrap(cause, "media tool launcher"); }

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
