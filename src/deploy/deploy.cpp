#include "deploy/deploy.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <filesystem>
#include <future>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "deploy/manifest.h"
#include "deploy/plan.h"
#include "deploy/rclone.h"
#include "util/fd.h"
#include "util/files.h"
#include "util/log/log.h"
#include "util/strings.h"
#include "util/tmpdir.h"

namespace deploy {

namespace {

namespace log = util::log;

// rclone's exit statuses for a missing folder, a missing file and a
// transfer stopped at its --max-transfer.
constexpr int kDirNotFound = 3;
constexpr int kFileNotFound = 4;
constexpr int kTransferLimit = 8;

// Above this many new paths, one listing of the remote costs less than
// asking for each path.
constexpr size_t kListAllAbove = 256;

// rclone's defaults suit a copy left to run on its own: a failed command is
// run again twice, each request is tried up to ten times, a connection may
// take a minute to open and a transfer may stall for five. A deploy has
// someone waiting for it, and one cut short is finished by the next without
// sending again what arrived, so it gives up within seconds and says why.
// Later flags win: a target's own (extra_args) come after these.
//
// Reading the remote's list is the first contact with the remote, where a
// refused key, a refused connection or a host that does not answer shows:
// one try of each request, two seconds to connect (a lost first handshake
// packet is sent again after one), ten to answer. A storage service's client
// still makes up to eight connections for it (two requests, each tried twice
// by rclone and by the service's own client), so an unreachable host costs
// about 16 s there and 2 s over SFTP.
const std::vector<std::string> kFirstContact{"--retries", "1", "--low-level-retries", "1",
                                             "--contimeout", "2s", "--timeout", "10s"};
// Once the remote answered, a fault on the way is more likely passing than
// lasting: a file that arrives damaged or a request that fails is sent
// again, as often as rclone does by default (three runs, each request up to
// three times), so that one hiccup among thousands of files does not fail
// the deploy (seen against a busy storage server: "corrupted on transfer:
// sizes differ"). A connection may take a little longer to open, and a
// transfer may stall for a minute (a storage service may take that long to
// put together a large upload).
const std::vector<std::string> kTransfers{"--retries", "3", "--low-level-retries", "3",
                                          "--contimeout", "5s", "--timeout", "1m"};
// A group of files is sent in one try as planned and, should that fail,
// up to this many more that compare with the remote first (Send): three in
// all, as rclone's own.
constexpr const char* kTriesAfterAFailure = "2";
// A site is thousands of small files, and a storage service answers each
// request on its own: its time goes in waiting for answers, so more files
// go at once than rclone's four (against a storage server on the same two
// cores, 16 at once sent a site of 6,000 files about a fifth faster).
// Servers of other kinds keep rclone's default: an SFTP server takes one
// connection per transfer and may refuse many at once. Each transfer reads
// ahead a quarter of rclone's default, so that all of them together hold
// no more memory than rclone's four would.
const std::vector<std::string> kObjectStorageTransfers{"--transfers", "16", "--buffer-size", "4M"};

// text on one line: the lines of a message of several lines, with the
// blanks around each line break, become one space.
std::string OneLine(std::string_view text) {
  text = util::TrimSpace(text);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') {
      out += text[i] == '\t' ? ' ' : text[i];
      continue;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    while (i + 1 < text.size() && std::string_view(" \t\r\n").find(text[i + 1]) != std::string_view::npos) ++i;
    out += ' ';
  }
  return out;
}

// A private scratch folder for the lists handed to rclone, removed with
// everything in it when the deploy ends.
class Scratch {
 public:
  static util::Result<Scratch> Make(const std::string& under) {
    if (under.empty()) TRY(util::CreateTmpDir());
    std::string templ = (under.empty() ? util::TmpDir() : under) + "/deploy-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) return util::Fail(util::PathError("mkdtemp", templ, errno));
    // rclone runs in this process's view of the files, from its folder.
    return Scratch(std::filesystem::absolute(templ).string());
  }
  Scratch(Scratch&& o) noexcept : dir_(std::exchange(o.dir_, "")) {}
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    if (dir_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    if (ec) log::Error("could not remove deploy scratch folder", {{"path", dir_}, {"err", ec.message()}});
  }

  // Writes text to a new file named name and returns its path.
  util::Result<std::string> Write(std::string_view name, std::string_view text) const {
    const std::string path = dir_ + "/" + std::string(name);
    util::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd) return util::Fail(util::PathError("open", path, errno));
    while (!text.empty()) {
      const ssize_t n = ::write(fd.get(), text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return util::Fail(util::PathError("write", path, errno));
      text.remove_prefix(static_cast<size_t>(n));
    }
    return path;
  }

  // The path of the file named name.
  std::string Path(std::string_view name) const { return dir_ + "/" + std::string(name); }

  // The bytes of the file named name, nullopt when there is none; of a
  // file larger than max, its first max + 1 bytes.
  util::Result<std::optional<std::string>> Read(std::string_view name, size_t max) const {
    const std::string path = Path(name);
    util::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd && errno == ENOENT) return std::optional<std::string>();
    if (!fd) return util::Fail(util::PathError("open", path, errno));
    std::string out;
    char buf[1 << 16];
    while (true) {
      const ssize_t n = ::read(fd.get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return util::Fail(util::PathError("read", path, errno));
      if (n == 0) return std::optional<std::string>(std::move(out));
      out.append(buf, std::min(static_cast<size_t>(n), max + 1 - out.size()));
      if (out.size() > max) return std::optional<std::string>(std::move(out));
    }
  }

 private:
  explicit Scratch(std::string dir) : dir_(std::move(dir)) {}
  std::string dir_;
};

std::string Lines(const std::vector<std::string>& paths) {
  std::string out;
  for (const auto& p : paths) out += p + "\n";
  return out;
}

// Whether a command's transfers are the site's files (counted and reported)
// or the deploy's own bookkeeping.
enum class Tally { SiteFiles, Bookkeeping };

// Which of the flags above a command runs with.
enum class Patience { FirstContact, Transfers };

// Runs rclone commands on behalf of one deploy, gathering what its log says.
class Runner {
 public:
  Runner(const util::Context& ctx, const Target& target, Summary& summary, Progress& progress,
         const OnProgress& on_progress)
      : ctx_(ctx), target_(target), summary_(summary), progress_(progress), on_progress_(on_progress) {}

  // Runs one command; args start with the command's name. The outcome's
  // status is left to the caller; last_error() holds rclone's last error.
  util::Result<RcloneOutcome> Run(std::vector<std::string> args, bool capture_stdout = false,
                                  Tally tally = Tally::SiteFiles, Patience patience = Patience::Transfers) {
    std::vector<std::string> full{args.front(), "--use-json-log", "--log-level", "INFO", "--stats", "1s",
                                  "--stats-log-level", "NOTICE"};
    const auto& give_up = patience == Patience::FirstContact ? kFirstContact : kTransfers;
    full.insert(full.end(), give_up.begin(), give_up.end());
    if (tally == Tally::SiteFiles && target_.object_storage) {
      full.insert(full.end(), kObjectStorageTransfers.begin(), kObjectStorageTransfers.end());
    }
    full.insert(full.end(), target_.extra_args.begin(), target_.extra_args.end());
    full.insert(full.end(), args.begin() + 1, args.end());
    const std::uint64_t done_before = progress_.bytes_done;
    RcloneRun run{.args = std::move(full),
                  .env = target_.env,
                  .input = {},
                  .capture_stdout = capture_stdout,
                  .on_log = [&](std::string_view line) {
      LogLine l = ParseLogLine(line);
      if (l.kind == LogLine::Kind::Plain) {
        // An error may run over several lines ("\tstatus code: 403, ...",
        // "caused by: ..."): those without a time stamp belong to the first.
        if (!l.stamped && !last_plain_.empty()) {
          last_plain_ += " " + std::string(util::TrimSpace(l.msg));
        } else if (!l.msg.empty()) {
          last_plain_ = l.msg;
        }
        return;
      }
      if (tally == Tally::Bookkeeping && l.kind != LogLine::Kind::Error) return;
      switch (l.kind) {
        case LogLine::Kind::Sent:
          summary_.sent.push_back(l.object);
          progress_.files_done = summary_.sent.size();
          break;
        case LogLine::Kind::Deleted:
          break;
        case LogLine::Kind::Error:
          (l.object.empty() ? last_error_ : last_file_error_) = l.object.empty() ? l.msg : l.object + ": " + l.msg;
          break;
        case LogLine::Kind::Stats:
          progress_.bytes_done = done_before + l.stats.bytes;
          run_bytes_ = l.stats.bytes;
          progress_.current = l.stats.current;
          break;
        case LogLine::Kind::Other:
        case LogLine::Kind::Plain:
          return;
      }
      if (on_progress_) on_progress_(progress_);
    }};
    run_bytes_ = 0;
    last_error_.clear();
    last_file_error_.clear();
    last_plain_.clear();
    const auto start = std::chrono::steady_clock::now();
    auto outcome = Rclone(run, ctx_);
    log::Debug("rclone ran", {{"command", args.front()},
                              {"ms", std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - start).count()},
                              {"status", outcome ? outcome->status : -1}});
    if (tally == Tally::Bookkeeping) return outcome;
    summary_.bytes_sent += run_bytes_;
    progress_.bytes_done = done_before + run_bytes_;
    return outcome;
  }

  // The failure of a command that ended with a status other than 0.
  util::Error Failure(const RcloneOutcome& outcome) const {
    // A file's own error says more than rclone's closing count of them.
    if (!last_file_error_.empty()) return util::Error(OneLine(last_file_error_));
    if (!last_error_.empty()) return util::Error(OneLine(last_error_));
    if (!last_plain_.empty()) return util::Error(OneLine(last_plain_));
    return util::Error(fmt::format("rclone ended with status {}", outcome.status));
  }

 private:
  const util::Context& ctx_;
  const Target& target_;
  Summary& summary_;
  Progress& progress_;
  const OnProgress& on_progress_;
  std::uint64_t run_bytes_ = 0;
  std::string last_file_error_;  // the last error of the JSON log about one file
  std::string last_error_;       // the last other error of the JSON log
  std::string last_plain_;  // the last line outside it
};

// The remote's list; empty when it has none. It is fetched with copyto,
// which asks for the one file (cat lists the folder that holds it first),
// and no further than the list's bound.
util::Result<Manifest> ReadManifest(Runner& runner, const Scratch& scratch, const Target& target) {
  constexpr std::string_view kLocal = "remote-list";
  auto got = TRY(runner.Run({"copyto", "--max-transfer", std::to_string(kManifestMaxBytes), "--cutoff-mode", "hard",
                             RemoteJoin(target.remote, kManifestName), scratch.Path(kLocal)},
                            /*capture_stdout=*/false, Tally::Bookkeeping, Patience::FirstContact));
  constexpr const char* kTooLarge = "the list of deployed files on the remote is damaged: larger than its bound";
  if (got.status == kDirNotFound || got.status == kFileNotFound) return Manifest{};
  if (got.status == kTransferLimit) return util::Fail(kTooLarge);
  if (got.status != 0) return util::Fail(runner.Failure(got));
  // A storage service has no folders: rclone takes a missing file for an
  // empty folder and copies nothing.
  const std::optional<std::string> text = TRY(scratch.Read(kLocal, kManifestMaxBytes));
  if (!text || text->empty()) return Manifest{};
  if (text->size() > kManifestMaxBytes) return util::Fail(kTooLarge);
  return Parse(*text);
}

// Which of the paths the remote holds already.
util::Result<std::set<std::string>> Occupied(Runner& runner, const Scratch& scratch, const Target& target,
                                             const std::vector<std::string>& paths, bool first) {
  std::set<std::string> out;
  if (paths.empty()) return out;
  std::vector<std::string> args{"lsf", "-R", "--files-only"};
  if (!first || paths.size() <= kListAllAbove) {
    args.push_back("--files-from-raw");
    args.push_back(TRY(scratch.Write("probe", Lines(paths))));
  }
  args.push_back(target.remote);
  auto got = TRY(runner.Run(std::move(args), /*capture_stdout=*/true, Tally::Bookkeeping));
  if (got.status == kDirNotFound) return out;
  if (got.status != 0) return util::Fail(runner.Failure(got));
  if (got.out_truncated) return util::Fail("the remote's listing is larger than its bound");
  const std::set<std::string> wanted(paths.begin(), paths.end());
  std::string_view text = got.out;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (auto it = wanted.find(std::string(line)); it != wanted.end()) out.insert(*it);
  }
  return out;
}

// Puts list on the remote: in one request on object storage, where an
// object is seen only whole; elsewhere under a temporary name, then moved
// into place.
util::Status WriteManifest(Runner& runner, const Scratch& scratch, const Target& target, const Manifest& list) {
  const std::string local = TRY(scratch.Write("manifest", Format(list)));
  const std::string final_name = RemoteJoin(target.remote, kManifestName);
  const std::string pending = RemoteJoin(target.remote, std::string(kManifestName) + ".new");
  std::vector<std::vector<std::string>> steps;
  if (target.object_storage) {
    steps.push_back({"copyto", "--ignore-times", local, final_name});
  } else {
    steps.push_back({"copyto", "--ignore-times", local, pending});
    steps.push_back({"moveto", "--ignore-times", pending, final_name});
  }
  for (std::vector<std::string>& args : steps) {
    auto got = TRY(runner.Run(std::move(args), /*capture_stdout=*/false, Tally::Bookkeeping));
    if (got.status != 0) return util::Fail(runner.Failure(got));
  }
  return {};
}

// Sends the paths from site_dir: those in absent without asking the remote
// (a probe of this deploy found nothing there), those in unknown unless
// their bytes are there already (a deploy cut short may have sent them
// whole), the others unconditionally, since the remote list says their
// bytes differ (a comparison by size and time could miss that on remotes
// without hashes). After a failed try, the group's files are compared by
// checksum, so that what arrived is not sent again.
util::Status Send(Runner& runner, const Scratch& scratch, const std::string& site_dir, const Target& target,
                  const std::vector<std::string>& paths, const std::set<std::string>& unknown,
                  const std::set<std::string>& absent, std::string_view name, bool first) {
  std::vector<std::string> check, replace, create;
  for (const auto& p : paths) (absent.contains(p) ? create : unknown.contains(p) ? check : replace).push_back(p);
  for (const auto& [list, mode] : {std::pair{&replace, "--ignore-times"}, std::pair{&check, "--checksum"},
                                   std::pair{&create, "--no-check-dest"}}) {
    if (list->empty()) continue;
    // One try as the list says. rclone's own tries after a failure would
    // go through the whole list the same way again, sending every file that
    // had arrived once more; the tries that follow compare with what is
    // there, and send only what did not arrive whole.
    const std::string files = TRY(scratch.Write(fmt::format("{}{}", name, mode), Lines(*list)));
    const std::pair<const char*, const char*> steps[] = {{mode, "1"}, {"--checksum", kTriesAfterAFailure}};
    for (size_t step = 0; step < std::size(steps); ++step) {
      const auto& [how, tries] = steps[step];
      std::vector<std::string> args{"copy", how, "--retries", tries, "--files-from-raw", files};
      // A deploy that sends few files into a large remote should not list it.
      if (!first) args.push_back("--no-traverse");
      args.push_back(site_dir);
      args.push_back(target.remote);
      auto got = TRY(runner.Run(std::move(args)));
      if (got.status == 0) break;
      if (step + 1 == std::size(steps)) return util::Fail(runner.Failure(got));
    }
  }
  return {};
}

util::Status Delete(Runner& runner, const Scratch& scratch, const Target& target,
                    const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  auto got = TRY(runner.Run(
      {"delete", "--files-from-raw", TRY(scratch.Write("delete", Lines(paths))), target.remote}));
  if (got.status != 0 && got.status != kDirNotFound) return util::Fail(runner.Failure(got));
  return {};
}

util::Result<Summary> Run(const util::Context& ctx, const Source& source, const Target& target,
                          const OnProgress& on_progress) {
  const std::string& site_dir = source.dir;
  Summary summary;
  Progress progress;
  auto report = [&](Progress::Stage stage) {
    progress.stage = stage;
    if (on_progress) on_progress(progress);
  };
  Runner runner(ctx, target, summary, progress, on_progress);
  Scratch scratch = TRY(Scratch::Make(source.scratch));

  report(Progress::Stage::Reading);
  // The site's files are hashed while rclone asks the remote for its list.
  auto hashing = std::async(std::launch::async, [&] { return SiteFiles(site_dir, source.exclude); });
  auto remote_list = ReadManifest(runner, scratch, target);
  auto site_files = hashing.get();
  const Manifest remote = TRY(std::move(remote_list));
  const Manifest site = TRY(std::move(site_files));
  const bool first = remote.empty();
  std::set<std::string> occupied, absent;
  if (!target.replace_foreign) {
    const std::vector<std::string> fresh = NewPaths(site, remote);
    occupied = TRY(Occupied(runner, scratch, target, fresh, first));
    // Nothing is there yet: rclone need not look for them again (on a
    // storage service, a listing of every folder that holds the pictures).
    for (const auto& path : fresh) {
      if (!occupied.contains(path)) absent.insert(path);
    }
  }
  const Plan plan = MakePlan(site, remote, occupied);
  summary.unchanged = plan.unchanged;
  summary.foreign = plan.foreign;
  for (const auto& path : plan.foreign) {
    log::Warn("deploy leaves a file it did not send alone", {{"path", path}});
  }

  progress.files_total = plan.assets.size() + plan.pages.size();
  for (const auto* group : {&plan.assets, &plan.pages}) {
    for (const auto& path : *group) {
      std::error_code ec;
      const auto size = std::filesystem::file_size(site_dir + "/" + path, ec);
      if (!ec) progress.bytes_total += size;
    }
  }
  if (plan.claimed != remote) TRY(WriteManifest(runner, scratch, target, plan.claimed));
  report(Progress::Stage::Sending);
  TRY(Send(runner, scratch, site_dir, target, plan.assets, plan.unknown, absent, "assets", first));
  TRY(Send(runner, scratch, site_dir, target, plan.pages, plan.unknown, absent, "pages", first));
  summary.skipped = progress.files_total - std::min<std::uint64_t>(progress.files_total, summary.sent.size());
  report(Progress::Stage::Deleting);
  TRY(Delete(runner, scratch, target, plan.deletions));
  // rclone says nothing of a path that was gone already; it is gone all the same.
  summary.deleted = plan.deletions;
  report(Progress::Stage::Finishing);
  if (plan.completed != remote) TRY(WriteManifest(runner, scratch, target, plan.completed));
  return summary;
}

}  // namespace

std::string RemoteJoin(const std::string& remote, std::string_view rel) {
  if (remote.empty()) return std::string(rel);
  if (remote.ends_with('/') || remote.ends_with(':')) return remote + std::string(rel);
  return remote + "/" + std::string(rel);
}

util::Result<Summary> Deploy(const util::Context& ctx, const Source& source, const Target& target,
                             const OnProgress& on_progress) {
  auto done = Run(ctx, source, target, on_progress);
  if (!done) return util::Fail(util::Wrap(done.error(), fmt::format("deploy to {} failed", target.remote)));
  return done;
}

}  // namespace deploy
