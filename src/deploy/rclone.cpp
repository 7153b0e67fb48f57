/*
 * Runs one child program to its end while collecting its output and log. Run prepares pipes,
 * arguments and environment, forks, and then polls the child's process descriptor and both output
 * pipes until the child exits or the context ends. ExecChild does the child's half and reports a
 * failed start through a separate pipe. Rclone and RunTool differ only in the output bound and in
 * whether passing it kills the child.
 */
#include "deploy/rclone.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <algorithm>

#include "util/defer.h"
#include "util/fd.h"

namespace deploy {

namespace {

using util::UniqueFd;

// How often a run without a nearer deadline looks at its context.
constexpr int kPollMs = 50;

util::Error RunError(const char* program, int err) {
  return util::Error(std::string("could not run ") + program + ": " + std::strerror(err));
}

// In the child between fork and exec: system calls only.
[[noreturn]] void ExecChild(char* const argv[], char* const envp[], int in, int out, int err, int report,
                            pid_t parent) {
  // The transfer must not outlive a killed deploy.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The death signal covers only a parent that dies after prctl; if it died before, the child
  // already has another parent and must leave by itself.
  if (::getppid() != parent) ::_exit(127);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  // Ignored signals stay ignored across exec and blocked ones stay blocked, so both are reset for
  // the new program. The calls for SIGKILL and SIGSTOP fail, which does no harm.
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  const int fds[3] = {in, out, err};
  for (int target = 0; target < 3; ++target) {
    // dup2 onto the same number would do nothing and leave close-on-exec set, so the flag is
    // cleared instead.
    if (fds[target] == target) {
      ::fcntl(target, F_SETFD, 0);
    } else if (::dup2(fds[target], target) < 0) {
      int e = errno;
      (void)!::write(report, &e, sizeof e);
      ::_exit(127);
    }
  }
  ::close_range(3, UINT_MAX, CLOSE_RANGE_CLOEXEC);
  ::execvpe(argv[0], argv, envp);
  // Reached only when exec failed. The parent turns this number into its "could not run" error.
  int e = errno;
  (void)!::write(report, &e, sizeof e);
  ::_exit(127);
}

// Close-on-exec matters when another thread forks at the same time: its program would otherwise
// hold a write end open and delay the end of file.
bool Pipe(UniqueFd& r, UniqueFd& w) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  r.Reset(fds[0]);
  w.Reset(fds[1]);
  return true;
}

// Data means bytes came and more may follow, Again that nothing is there for now, End that the
// pipe is closed or failed.
enum class Read { Data, Again, End };

// Reads what the non-blocking fd holds.
Read DrainOut(int fd, RcloneOutcome& outcome, size_t max_output) {
  char chunk[65536];
  const ssize_t n = ::read(fd, chunk, sizeof chunk);
  if (n < 0) return errno == EINTR || errno == EAGAIN ? Read::Again : Read::End;
  if (n == 0) return Read::End;
  // out never grows past the bound, so this cannot go below zero. With a bound of 10, 8 bytes held
  // and 5 read, room is 2: two are kept and the outcome is marked truncated. Filling the bound
  // exactly does not mark it.
  const size_t room = max_output - outcome.out.size();
  if (static_cast<size_t>(n) > room) outcome.out_truncated = true;
  outcome.out.append(chunk, std::min(room, static_cast<size_t>(n)));
  return Read::Data;
}

// Splits standard error into lines, each cut at kMaxLogLine.
class LineSplitter {
 public:
  explicit LineSplitter(const std::function<void(std::string_view)>& sink) : sink_(sink) {}

  Read Drain(int fd) {
    char chunk[65536];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) return errno == EINTR || errno == EAGAIN ? Read::Again : Read::End;
    if (n == 0) return Read::End;
    // A line may span several reads, so its start waits in line_ until a line feed or the final
    // Flush.
    for (ssize_t i = 0; i < n; ++i) {
      if (chunk[i] == '\n') {
        Flush();
      } else if (line_.size() < kMaxLogLine) {
        line_ += chunk[i];
      }
    }
    return Read::Data;
  }

  void Flush() {
    // Empty lines are not passed on.
    if (!line_.empty() && sink_) sink_(line_);
    line_.clear();
  }

 private:
  // A reference, so the run's on_log must outlive the splitter.
  const std::function<void(std::string_view)>& sink_;
  std::string line_;
};

// This process's environment with the run's variables in place of any of
// the same name.
std::vector<std::string> ChildEnv(const std::vector<std::string>& extra) {
  // Built before the fork, as the child may not allocate memory. The run's variables replace those
  // of the same name instead of joining them, since with duplicates it is up to the program which
  // one it takes.
  std::vector<std::string> out;
  auto name_of = [](std::string_view var) { return var.substr(0, var.find('=')); };
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view var(*e);
    const bool replaced = std::any_of(extra.begin(), extra.end(),
                                      [&](const std::string& x) { return name_of(x) == name_of(var); });
    if (!replaced) out.emplace_back(var);
  }
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

// With stop_at_bound, a child whose output passes the bound is killed
// there (its outcome then has status -1 and out_truncated).
util::Result<RcloneOutcome> Run(const char* program, const RcloneRun& run, size_t max_output, bool stop_at_bound,
                                const util::Context& ctx) {
  TRY(ctx.Err());
  if (run.input.size() > kMaxInput) {
    return util::Fail(std::string("could not run ") + program + ": its input is too long");
  }
  UniqueFd null_in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  UniqueFd null_out(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (!null_in || !null_out) return util::Fail(RunError(program, errno));
  UniqueFd out_r, out_w, err_r, err_w, report_r, report_w;
  if ((run.capture_stdout && !Pipe(out_r, out_w)) || !Pipe(err_r, err_w) || !Pipe(report_r, report_w)) {
    return util::Fail(RunError(program, errno));
  }
  // The input fits in the pipe, so it is all written before the child runs.
  UniqueFd in_r;
  if (!run.input.empty()) {
    // Closed at the end of this block, before the fork, so the child meets end of file right after
    // the input.
    UniqueFd in_w;
    if (!Pipe(in_r, in_w)) return util::Fail(RunError(program, errno));
    if (::write(in_w.get(), run.input.data(), run.input.size()) != static_cast<ssize_t>(run.input.size())) {
      return util::Fail(RunError(program, errno));
    }
  }

  std::vector<char*> argv;
  // These arrays only point into program, run.args and env, which must stay unchanged until the
  // fork.
  argv.push_back(const_cast<char*>(program));
  for (const auto& a : run.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::vector<std::string> env = ChildEnv(run.env);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return util::Fail(RunError(program, errno));
  if (pid == 0) {
    ExecChild(argv.data(), envp.data(), in_r ? in_r.get() : null_in.get(),
              run.capture_stdout ? out_w.get() : null_out.get(), err_w.get(), report_w.get(), parent);
  }
  // The parent's copies of the write ends must go, or the pipes would never reach end of file and
  // the read of the report below would wait forever.
  in_r.Reset();
  out_w.Reset();
  err_w.Reset();
  report_w.Reset();

  bool reaped = false;
  int status = 0;
  // Waits for the child once. After that its pid may belong to another process, so reaped also
  // keeps a later call from sending a signal to it.
  auto reap = [&](bool kill) {
    if (reaped) return;
    if (kill) ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    reaped = true;
  };
  // Covers every early return from here on: the child is killed and waited for.
  util::Defer reaper([&] { reap(true); });

  // Becomes readable when the child exits, so its end is noticed even if some process it started
  // still holds the pipes open.
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd) return util::Fail(RunError(program, errno));
  for (UniqueFd* r : {&out_r, &err_r}) {
    // Lets the draining after the child's end stop at an empty pipe rather than wait for whoever
    // else holds it.
    if (*r) ::fcntl(r->get(), F_SETFL, O_NONBLOCK);
  }

  RcloneOutcome outcome;
  LineSplitter lines(run.on_log);
  bool ended = false;
  while (!ended) {
    pollfd fds[3];
    nfds_t n = 0;
    int out_i = -1, err_i = -1;
    fds[n++] = {pidfd.get(), POLLIN, 0};
    // A pipe that reached its end is left out of the set; otherwise its hang-up would wake poll at
    // once on every round.
    if (out_r) out_i = static_cast<int>(n), fds[n++] = {out_r.get(), POLLIN, 0};
    if (err_r) err_i = static_cast<int>(n), fds[n++] = {err_r.get(), POLLIN, 0};
    const int ready = ::poll(fds, n, ctx.PollTimeoutMs(kPollMs));
    if (ready < 0 && errno != EINTR) return util::Fail(RunError(program, errno));
    TRY(ctx.Err());
    if (ready <= 0) continue;
    if (out_i >= 0 && fds[out_i].revents != 0 && DrainOut(out_r.get(), outcome, max_output) == Read::End) out_r.Reset();
    if (err_i >= 0 && fds[err_i].revents != 0 && lines.Drain(err_r.get()) == Read::End) err_r.Reset();
    ended = fds[0].revents != 0;
    // Returns without the final draining, so an unfinished log line is dropped.
    if (stop_at_bound && outcome.out_truncated) {
      reap(true);
      outcome.status = -1;
      return outcome;
    }
  }
  // The child has already exited here, so it is waited for without a kill and its real status is
  // kept.
  reap(false);
  // What it wrote before it ended is still in the pipes.
  while (out_r && DrainOut(out_r.get(), outcome, max_output) == Read::Data) {
  }
  while (err_r && lines.Drain(err_r.get()) == Read::Data) {
  }
  lines.Flush();

  int exec_errno = 0;
  // A successful exec closes the report pipe and this reads nothing; a whole number arrives only
  // if the child failed before its program started.
  if (::read(report_r.get(), &exec_errno, sizeof exec_errno) == static_cast<ssize_t>(sizeof exec_errno)) {
    return util::Fail(RunError(program, exec_errno));
  }
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

}  // namespace

util::Result<RcloneOutcome> Rclone(const RcloneRun& run, const util::Context& ctx) {
  // Passing false keeps reading and dropping output past the bound, so a long run still finishes
  // with its own status.
  return Run(kRclone, run, kMaxOutput, false, ctx);
}

util::Result<RcloneOutcome> RunTool(const char* program, const RcloneRun& run, size_t max_output,
                                    const util::Context& ctx) {
  return Run(program, run, max_output, true, ctx);
}

}  // namespace deploy
