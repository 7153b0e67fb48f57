/*
 * Forks a child that idles on a pipe until the program has published a site, then deploys it and
 * reports the result as an exit status. Start makes the pipe and the child; Deploy writes the
 * hand-over and calls Wait, which closes the pipe and collects the status. In the child, Helper
 * reads to the end of the pipe, splits the text into lines, turns the first two into host paths
 * and runs the deploy. Closing the write end is what sets the child to work, so an object
 * destroyed unused sends an empty hand-over and the child exits with 1.
 */
#include "deployer.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <set>

#include "deploy/deploy.h"
#include "deploy/remotekind.h"
#include "util/files.h"
#include "util/log/log.h"

namespace cmd {

namespace {

namespace log = util::log;

// The longest hand-over read: the folder, the temporary directory and one
// line per path left out.
constexpr size_t kMaxHandover = 64 << 20;

// Returns once every copy of the write end is closed, on a read error, or at the cap. The cap is
// tested before each read, so the text may pass it by less than one buffer.
std::string ReadAll(int fd) {
  std::string out;
  char buf[65536];
  while (out.size() < kMaxHandover) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

const char* StageName(deploy::Progress::Stage stage) {
  switch (stage) {
    case deploy::Progress::Stage::Reading: return "reading";
    case deploy::Progress::Stage::Sending: return "sending";
    case deploy::Progress::Stage::Deleting: return "deleting";
    case deploy::Progress::Stage::Finishing: return "finishing";
  }
  return "";
}

// The helper's life after the fork: returns its exit status.
int Helper(const DropPlan& plan, const std::string& remote, int from_program) {
  // It must not outlive the program, nor hold what else the program opened.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  ::close_range(3, static_cast<unsigned>(from_program) - 1, 0);
  ::close_range(static_cast<unsigned>(from_program) + 1, UINT_MAX, 0);
  // Groups go first: after setuid the process no longer has root's right to change them. The chain
  // stops at the first failing call, so errno is that call's.
  if (plan.drop && (::setgroups(0, nullptr) != 0 || ::setgid(plan.gid) != 0 || ::setuid(plan.uid) != 0)) {
    log::Error("deploy helper could not take the database owner's identity", {{"err", std::strerror(errno)}});
    return 1;
  }
  // The pipe carries no length or end mark; only its closing says that the hand-over is complete.
  const std::string handover = ReadAll(from_program);
  if (handover.empty()) return 1;  // the program ended before publishing
  std::vector<std::string> lines;
  // "/out\n/tmp\na.html\n" gives three lines: after the last line feed, at equals the size, so no
  // empty fourth line is added.
  for (size_t at = 0; at < handover.size();) {
    const size_t nl = handover.find('\n', at);
    const size_t end = nl == std::string::npos ? handover.size() : nl;
    lines.push_back(handover.substr(at, end - at));
    at = end + 1;
  }
  if (lines.size() < 2) return 1;
  const std::set<std::string> excluded(lines.begin() + 2, lines.end());

  // Both paths arrive as the program sees them after the drop. With a plan folder of /srv/site,
  // "/out" becomes "/srv/site/out".
  const auto dir = HostPath(plan, lines[0]);
  const auto scratch = HostPath(plan, lines[1]);
  if (!dir || !scratch) {
    log::Error("the site to deploy must lie in the database's folder");
    return 1;
  }
  deploy::Source source{.dir = *dir,
                        .scratch = *scratch,
                        .exclude = [&](std::string_view rel) { return excluded.contains(std::string(rel)); }};
  deploy::Target target{.remote = remote,
                        .replace_foreign = false,
                        .extra_args = {},
                        .env = {},
                        .object_storage = deploy::IsObjectStorage(util::Context(), remote)};
  log::Info("Deploying...", {{"from", source.dir}, {"to", remote}});
  auto last = std::chrono::steady_clock::now();
  auto last_stage = deploy::Progress::Stage::Reading;
  auto done = deploy::Deploy(util::Context(), source, target, [&](const deploy::Progress& p) {
    const auto now = std::chrono::steady_clock::now();
    // A new stage is logged at once, the same stage at most once a second. As last starts at the
    // present, a first stage that ends within a second logs nothing.
    if (p.stage == last_stage && now - last < std::chrono::seconds(1)) return;
    last = now;
    last_stage = p.stage;
    log::Info("deploy progress", {{"stage", StageName(p.stage)},
                                  {"files", p.files_done},
                                  {"files_total", p.files_total},
                                  {"bytes", p.bytes_done},
                                  {"bytes_total", p.bytes_total},
                                  {"current", p.current}});
  });
  if (!done) {
    log::Error(done.error().text());
    return 1;
  }
  for (const auto& path : done->sent) log::Debug("deploy sent", {{"path", path}});
  log::Info("deploy successful", {{"to", remote},
                                  {"sent", static_cast<std::uint64_t>(done->sent.size())},
                                  {"bytes", done->bytes_sent},
                                  {"deleted", static_cast<std::uint64_t>(done->deleted.size())},
                                  {"kept", done->unchanged},
                                  {"foreign", static_cast<std::uint64_t>(done->foreign.size())}});
  return 0;
}

}  // namespace

util::Result<Deployer> Deployer::Start(const DropPlan& plan, const std::string& remote) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return util::Fail(util::PathError("pipe", "", errno));
  util::UniqueFd from_program(fds[0]), to_helper(fds[1]);
  // Buffered output would be copied into the child by the fork and written twice, once by each
  // process.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return util::Fail(util::PathError("fork", "deploy helper", errno));
  if (pid == 0) {
    // While any copy of the write end stays open, ReadAll cannot see the end of the pipe.
    to_helper.Reset();
    const int status = Helper(plan, remote, from_program.get());
    // _exit runs no exit handlers and flushes no stdio buffers, so the child's output is flushed
    // by hand.
    std::fflush(nullptr);
    ::_exit(status);
  }
  return Deployer(pid, std::move(to_helper));
}

// The moved-from object is left with -1, so its destructor does not wait for a child it no longer
// owns.
Deployer::Deployer(Deployer&& o) noexcept : pid_(std::exchange(o.pid_, -1)), to_helper_(std::move(o.to_helper_)) {}

Deployer::~Deployer() {
  if (pid_ > 0) Wait();
}

// The pipe must close before the wait, or parent and child would each wait for the other. A helper
// killed by a signal counts as 1. Resetting pid_ keeps the destructor from waiting a second time.
int Deployer::Wait() {
  to_helper_.Reset();
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int Deployer::Deploy(const std::string& dest, const std::string& tmp_dir, const std::vector<std::string>& excluded) {
  std::string handover = dest + "\n" + tmp_dir + "\n";
  for (const auto& rel : excluded) handover += rel + "\n";
  // A write may take only part of the text; left always holds what is still to be sent.
  std::string_view left = handover;
  while (!left.empty()) {
    const ssize_t n = ::write(to_helper_.get(), left.data(), left.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;  // the helper is gone: its status says why
    left.remove_prefix(static_cast<size_t>(n));
  }
  return Wait();
}

}  // namespace cmd
