/*
 * Runs deploy jobs outside the confined program, in processes descended from one forked early by
 * Start. That process, Serve, waits on a control socket; for each job Run makes a socket pair,
 * passes one end across, writes the job as a line and reads reports until the outcome comes. Serve
 * forks a Worker per descriptor received, which maps the job's paths to the host's view, runs it
 * and writes progress and outcome back. mu_ covers only the passing of the descriptor, so jobs
 * from several threads overlap.
 */
#include "deployservice.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>

#include "deploy/jobwire.h"
#include "util/files.h"
#include "util/log/log.h"

namespace cmd {

namespace {

namespace log = util::log;

// Progress goes back at most this often (and at every change of stage).
constexpr auto kReportEvery = std::chrono::milliseconds(200);

// Loops because send may take only part of the bytes. MSG_NOSIGNAL makes a closed peer a false
// return instead of a SIGPIPE that would end the process; Worker relies on this to notice a
// cancelled job.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads lines from a socket, each at most deploy::kMaxWireLine bytes.
class LineReader {
 public:
  // Borrows the descriptor: the caller keeps it open while reading and closes it afterwards.
  explicit LineReader(int fd) : fd_(fd) {}
  enum class Got { Line, End, TooLong, Error };
  // With a context: waits in slices, giving up when it ends.
  Got Next(std::string& line, const util::Context* ctx = nullptr) {
    while (true) {
      // Buffered lines are served before any new read, one per call. If "ab" arrives and then
      // "c\nd", the second search starts at offset 2, returns "abc" and keeps "d" for the next
      // call.
      if (const size_t nl = buf_.find('\n', scanned_); nl != std::string::npos) {
        line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        scanned_ = 0;
        return Got::Line;
      }
      scanned_ = buf_.size();
      if (buf_.size() > deploy::kMaxWireLine) return Got::TooLong;
      if (ctx != nullptr) {
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, ctx->PollTimeoutMs(100));
        // Tested before ready, so an ended context wins even when data is waiting. A timeout or an
        // interrupted poll just goes round again.
        if (ctx->Done()) return Got::Error;
        if (ready <= 0) continue;
      }
      char chunk[65536];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Got::Error;
      // Text left in the buffer without a line feed is not handed out.
      if (n == 0) return Got::End;
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buf_;
  size_t scanned_ = 0;  // bytes of buf_ known to hold no line feed
};

// A job's life in its own process: returns the exit status.
int Worker(const DropPlan& plan, int fd) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // rclone's runs are waited for.
  ::signal(SIGCHLD, SIG_DFL);
  LineReader reader(fd);
  std::string line;
  // Waits without a context: either the job line arrives or the program closes its end.
  if (reader.Next(line) != LineReader::Got::Line) return 1;
  auto job = deploy::ParseJobLine(line);
  // The exit status says only whether the answer was delivered; a failed job whose failure was
  // written still gives 0.
  auto answer = [&](const util::Result<deploy::JobOutcome>& outcome) {
    return WriteAll(fd, deploy::OutcomeLine(outcome)) ? 0 : 1;
  };
  if (!job) return answer(util::Fail(job.error()));
  if (job->op == deploy::Job::Op::Deploy) {
    auto dir = HostPath(plan, job->dir);
    auto scratch = HostPath(plan, job->scratch);
    if (!dir || !scratch) return answer(util::Fail("a deploy's folders must lie in the database's folder"));
    job->dir = *dir;
    job->scratch = *scratch;
  }
  // An empty path must skip the mapping: under a plan that drops, HostPath would turn it into the
  // database's folder itself.
  if (!job->known_hosts.empty()) {
    auto known = HostPath(plan, job->known_hosts);
    if (!known) return answer(util::Fail("the known hosts file must lie in the database's folder"));
    job->known_hosts = *known;
  }
  util::Context ctx;
  // Set one interval back so that the first report goes out at once.
  auto last = std::chrono::steady_clock::now() - kReportEvery;
  auto last_stage = deploy::Progress::Stage::Reading;
  auto outcome = deploy::RunJob(ctx, *job, [&](const deploy::Progress& p) {
    const auto now = std::chrono::steady_clock::now();
    if (p.stage == last_stage && now - last < kReportEvery) return;
    last = now;
    last_stage = p.stage;
    // Nobody reads any more: the job was cancelled.
    if (!WriteAll(fd, deploy::ProgressLine(p))) ctx.Cancel();
  });
  return answer(outcome);
}

// The service's life after the fork: returns its exit status.
int Serve(const DropPlan& plan, int control) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  ::close_range(3, static_cast<unsigned>(control) - 1, 0);
  ::close_range(static_cast<unsigned>(control) + 1, UINT_MAX, 0);
  // The user ID goes last, since giving it up also gives up the right to change groups.
  if (plan.drop && (::setgroups(0, nullptr) != 0 || ::setgid(plan.gid) != 0 || ::setuid(plan.uid) != 0)) {
    log::Error("deploy process could not take the database owner's identity", {{"err", std::strerror(errno)}});
    return 1;
  }
  // Ended jobs are reaped by the kernel.
  ::signal(SIGCHLD, SIG_IGN);
  while (true) {
    // On a stream socket a descriptor has to travel with at least one byte of ordinary data; the
    // byte's value is not looked at.
    char byte = 0;
    iovec iov{&byte, 1};
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = space;
    msg.msg_controllen = sizeof space;
    // The received descriptor is marked close-on-exec, so programs a job starts do not inherit it
    // and hold the socket open.
    const ssize_t n = ::recvmsg(control, &msg, MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;  // the program is gone
    int fd = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
    }
    if (fd < 0) continue;
    std::fflush(nullptr);
    // Once Serve has closed its own copy of fd below, the job's process holds this end, and its
    // exit is what Run sees as the end.
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(control);
      const int status = Worker(plan, fd);
      std::fflush(nullptr);
      ::_exit(status);
    }
    // With no worker to answer, the service sends the outcome itself, so Run gets the reason and
    // not a bare end of stream.
    if (pid < 0) {
      (void)WriteAll(fd, deploy::OutcomeLine(util::Fail(util::PathError("fork", "deploy job", errno))));
    }
    ::close(fd);
  }
}

}  // namespace

util::Result<std::unique_ptr<DeployService>> DeployService::Start(const DropPlan& plan) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    return util::Fail(util::PathError("socketpair", "deploy process", errno));
  }
  util::UniqueFd ours(fds[0]), theirs(fds[1]);
  // Empties the stdio buffers first, or the child's copy would be written out again by its own
  // flush.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return util::Fail(util::PathError("fork", "deploy process", errno));
  if (pid == 0) {
    ours.Reset();
    const int status = Serve(plan, theirs.get());
    std::fflush(nullptr);
    ::_exit(status);
  }
  return std::unique_ptr<DeployService>(new DeployService(pid, std::move(ours)));
}

DeployService::~DeployService() {
  // Has to happen here: members are destroyed only after this body, and the wait below would then
  // never end.
  control_.Reset();  // the service sees the end and exits
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

// Every return closes ours. A worker still running then fails at its next progress write and
// cancels its own context.
util::Result<deploy::JobOutcome> DeployService::Run(const util::Context& ctx, const deploy::Job& job,
                                                    const deploy::OnProgress& on_progress) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    return util::Fail(util::PathError("socketpair", "deploy job", errno));
  }
  util::UniqueFd ours(fds[0]), theirs(fds[1]);
  {
    std::lock_guard lock(mu_);
    char byte = 'j';
    iovec iov{&byte, 1};
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = space;
    msg.msg_controllen = sizeof space;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    // CMSG_LEN leaves out the trailing padding that CMSG_SPACE counts for the buffer.
    c->cmsg_len = CMSG_LEN(sizeof(int));
    const int fd = theirs.get();
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    ssize_t sent;
    do {
      sent = ::sendmsg(control_.get(), &msg, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent != 1) return util::Fail(util::PathError("sendmsg", "deploy process", errno));
  }
  // The descriptor in transit keeps the other end open. This copy must go, or the reader would
  // never see the end when the worker exits.
  theirs.Reset();
  if (!WriteAll(ours.get(), deploy::JobLine(job))) return util::Fail("the deploy process ended without an answer");
  LineReader reader(ours.get());
  std::string line;
  while (true) {
    switch (reader.Next(line, &ctx)) {
      case LineReader::Got::Line:
        break;
      case LineReader::Got::Error:
        // Returns the context's own error if it has ended; a plain read error passes on to the
        // general failure below.
        TRY(ctx.Err());
        [[fallthrough]];
      case LineReader::Got::End:
      case LineReader::Got::TooLong:
        return util::Fail("the deploy process ended without an answer");
    }
    auto report = TRY(deploy::ParseReportLine(line));
    // Only the outcome ends the loop; a progress line is passed on and the next line awaited.
    if (report.kind == deploy::Report::Kind::Done) return std::move(report.outcome);
    if (on_progress) on_progress(report.progress);
  }
}

}  // namespace cmd
