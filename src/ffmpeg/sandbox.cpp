#include "ffmpeg/sandbox.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "ffmpeg/nosocket.h"
#include "util/defer.h"
#include "util/fd.h"
#include "util/files.h"

namespace ffmpeg {

namespace {

using util::UniqueFd;

// How often a run without a nearer deadline looks at its context's cancel
// flag.
constexpr int kCancelPollMs = 50;

std::string Canonical(const char* path) {
  std::error_code ec;
  auto real = std::filesystem::canonical(path, ec);
  return ec ? "" : real.string();
}

// The folder the C library was loaded from, symlinks resolved: the system
// library folder, where the tools' libraries live (their plugins and
// alternatives sit in folders below it).
std::string SystemLibraryDir() {
  void* sym = ::dlsym(RTLD_DEFAULT, "execve");
  Dl_info info{};
  if (sym == nullptr || ::dladdr(sym, &info) == 0 || info.dli_fname == nullptr) return "";
  std::string lib = Canonical(info.dli_fname);
  return lib.empty() ? lib : std::filesystem::path(lib).parent_path().string();
}

// The dynamic loader this process was started with, symlinks resolved: the
// one the system's programs name too. The kernel opens it for execution
// when the program starts, so it needs the right to run.
std::string DynamicLoader() {
  struct Find {
    ElfW(Addr) base;
    std::string name;
  } find{static_cast<ElfW(Addr)>(::getauxval(AT_BASE)), ""};
  if (find.base == 0) return "";  // a static program has none
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* f = static_cast<Find*>(data);
        if (info->dlpi_addr != f->base || info->dlpi_name == nullptr) return 0;
        f->name = info->dlpi_name;
        return 1;
      },
      &find);
  return find.name.empty() ? "" : Canonical(find.name.c_str());
}

// Why a child could not start the program, written to the parent through a
// close-on-exec pipe that stays silent when the program starts.
struct ChildFailure {
  int stage;  // kStageRestrict, kStageSockets or kStageExec
  int err;
};
constexpr int kStageRestrict = 1;
constexpr int kStageSockets = 2;
constexpr int kStageExec = 3;

// In the child between fork and exec: system calls only.
[[noreturn]] void ExecChild(const Job& job, char* const argv[], int ruleset, int in, int out, int err,
                            int report) {
  // Dispositions and the mask survive exec where they are "ignore" or
  // blocked; the program starts with the defaults.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  auto fail = [&](int stage, int e) {
    ChildFailure f{stage, e};
    ssize_t n = ::write(report, &f, sizeof f);
    (void)n;
    ::_exit(127);
  };
  const int std_fds[3] = {in, out, err};
  for (int target = 0; target < 3; ++target) {
    int fd = std_fds[target];
    if (fd == target) {
      ::fcntl(fd, F_SETFD, 0);
    } else if (::dup2(fd, target) < 0) {
      fail(kStageExec, errno);
    }
  }
  if (int e = RestrictSelf(ruleset); e != 0) fail(kStageRestrict, e);
  if (int e = DenySockets(); e != 0) fail(kStageSockets, e);
  // Every inherited descriptor but the three standard ones ends at exec.
  if (::close_range(3, UINT_MAX, CLOSE_RANGE_CLOEXEC) != 0) fail(kStageExec, errno);
  char* const empty_env[] = {nullptr};
  ::execve(job.program.c_str(), argv, empty_env);
  fail(kStageExec, errno);
  ::_exit(127);  // not reached
}

bool Pipe(UniqueFd& r, UniqueFd& w) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  r.Reset(fds[0]);
  w.Reset(fds[1]);
  return true;
}

enum class Read { Data, Again, End };

// Appends what is available on the non-blocking fd to buf, up to the
// capture limit; the rest is dropped.
Read Drain(int fd, std::string& buf) {
  char chunk[16384];
  ssize_t n = ::read(fd, chunk, sizeof chunk);
  if (n < 0) return (errno == EINTR || errno == EAGAIN) ? Read::Again : Read::End;
  if (n == 0) return Read::End;
  size_t keep = std::min(static_cast<size_t>(n), kCaptureLimit - std::min(kCaptureLimit, buf.size()));
  buf.append(chunk, keep);
  return Read::Data;
}


}  // namespace

std::vector<Rule> SystemRules(const std::string& program) {
  std::vector<Rule> rules{{program, Access::Execute}};
  // Libraries are only read (mapping them needs no more); the loader's cache
  // (/etc/ld.so.cache) is left out: without it the loader searches its
  // default folders, which hold the same libraries.
  if (std::string lib = SystemLibraryDir(); !lib.empty()) rules.push_back({lib, Access::Read});
  if (std::string loader = DynamicLoader(); !loader.empty()) rules.push_back({loader, Access::Execute});
  return rules;
}

util::Result<Outcome> RunSandboxed(const Job& job, const util::Context& ctx, int hangup_fd) {
  TRY(ctx.Err());
  const std::string run_err = fmt::format("fork/exec {}", job.program);

  std::vector<Rule> rules = SystemRules(job.program);
  rules.insert(rules.end(), job.rules.begin(), job.rules.end());
  UniqueFd ruleset = TRY(BuildRuleset(rules));

  UniqueFd null_in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  UniqueFd null_out(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (!null_in || !null_out) return util::Fail(util::PathError("open", "/dev/null", errno));
  UniqueFd out_r, out_w, err_r, err_w, report_r, report_w;
  if ((job.capture_stdout && !Pipe(out_r, out_w)) || !Pipe(err_r, err_w) || !Pipe(report_r, report_w)) {
    return util::Fail(util::Wrap(util::Error(std::strerror(errno)), run_err));
  }

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(job.program.c_str()));
  for (const auto& a : job.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) return util::Fail(util::Wrap(util::Error(std::strerror(errno)), run_err));
  if (pid == 0) {
    ExecChild(job, argv.data(), ruleset.get(), null_in.get(), job.capture_stdout ? out_w.get() : null_out.get(),
              err_w.get(), report_w.get());
  }
  out_w.Reset();
  err_w.Reset();
  report_w.Reset();

  // Reaps the child on every way out; kills it first when it still runs.
  bool reaped = false;
  int status = 0;
  auto reap = [&](bool kill) {
    if (reaped) return;
    if (kill) ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    reaped = true;
  };
  util::Defer reaper([&] { reap(true); });

  // The process's own descriptor says when it ends, even if it closed its
  // output early.
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd) return util::Fail(util::Wrap(util::Error(std::strerror(errno)), "pidfd_open"));
  for (UniqueFd* r : {&out_r, &err_r}) {
    if (*r) ::fcntl(r->get(), F_SETFL, O_NONBLOCK);
  }

  Outcome outcome;
  bool ended = false;
  while (!ended) {
    pollfd fds[4];
    nfds_t n = 0;
    int out_i = -1, err_i = -1, hup_i = -1;
    const int pid_i = static_cast<int>(n);
    fds[n++] = {pidfd.get(), POLLIN, 0};
    if (out_r) out_i = static_cast<int>(n), fds[n++] = {out_r.get(), POLLIN, 0};
    if (err_r) err_i = static_cast<int>(n), fds[n++] = {err_r.get(), POLLIN, 0};
    if (hangup_fd >= 0) hup_i = static_cast<int>(n), fds[n++] = {hangup_fd, POLLIN | POLLRDHUP, 0};
    int ready = ::poll(fds, n, ctx.PollTimeoutMs(kCancelPollMs));
    if (ready < 0 && errno != EINTR) return util::Fail(util::Wrap(util::Error(std::strerror(errno)), "poll"));
    TRY(ctx.Err());
    if (ready <= 0) continue;
    if (hup_i >= 0 && fds[hup_i].revents != 0) return util::Fail(util::ErrCanceled);
    if (out_i >= 0 && fds[out_i].revents != 0 && Drain(out_r.get(), outcome.out) == Read::End) out_r.Reset();
    if (err_i >= 0 && fds[err_i].revents != 0 && Drain(err_r.get(), outcome.err) == Read::End) err_r.Reset();
    ended = fds[pid_i].revents != 0;
  }
  reap(false);
  // What the program wrote before it ended is still in the pipes.
  for (auto [r, buf] : {std::pair{&out_r, &outcome.out}, std::pair{&err_r, &outcome.err}}) {
    while (*r && Drain(r->get(), *buf) == Read::Data) {
    }
  }

  ChildFailure failure{};
  if (::read(report_r.get(), &failure, sizeof failure) == static_cast<ssize_t>(sizeof failure)) {
    util::Error cause(std::strerror(failure.err));
    if (failure.stage == kStageRestrict) return util::Fail(util::Wrap(cause, "landlock_restrict_self"));
    if (failure.stage == kStageSockets) return util::Fail(util::Wrap(cause, "socket filter"));
    return util::Fail(util::Wrap(cause, run_err));
  }
  if (WIFEXITED(status)) {
    outcome.exited = true;
    outcome.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  }
  return outcome;
}

}  // namespace ffmpeg
