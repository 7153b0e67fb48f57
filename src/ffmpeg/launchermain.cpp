#include "ffmpeg/launchermain.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "ffmpeg/fdpass.h"
#include "ffmpeg/hostpath.h"
#include "ffmpeg/lookup.h"
#include "ffmpeg/wire.h"
#include "util/files.h"

namespace ffmpeg {

namespace {

constexpr const char* kRandom = "/dev/urandom";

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
    if (auto req = DecodeRequest(*body)) {
      util::Context ctx;
      if (req->timeout_ms >= 0) ctx = ctx.WithTimeout(std::chrono::milliseconds(req->timeout_ms));
      reply = req->kind == RequestKind::Run ? EncodeOutcome(Serve(config, root_fd, req->run, ctx, sock))
                                            : EncodeAddress(LookUpHost(ctx, req->host, sock));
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

}  // namespace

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

  util::UniqueFd root(::open(config.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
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
    if (pid < 0) SendAll(sock, EncodeError(util::Error(fmt::format("fork: {}", std::strerror(errno)))));
    ::close(sock);
  }
}

}  // namespace ffmpeg
