#include "deploy/job.h"

#include <set>

#include <fmt/format.h>

#include "deploy/rclone.h"
#include "deploy/rclonelog.h"
#include "util/strings.h"

namespace deploy {

namespace {

// rclone's exit status for a missing folder.
constexpr int kDirNotFound = 3;

// The first line of text, without surrounding blanks, and without the
// opening that names the remote by the name only rclone knows it by.
std::string FirstLine(std::string_view text) {
  text = util::TrimSpace(text.substr(0, text.find('\n')));
  constexpr std::string_view kOpening = "Failed to create file system for \"";
  if (text.starts_with(kOpening)) {
    if (const size_t end = text.find("\": ", kOpening.size()); end != std::string_view::npos) {
      text.remove_prefix(end + 3);
    }
  }
  return std::string(text);
}

// The target's settings with its secrets in the form rclone reads them.
util::Result<std::vector<std::string>> Settings(const util::Context& ctx, const RcloneTarget& target) {
  std::vector<std::string> env = target.env;
  for (const auto& s : target.secrets) {
    if (!s.obscure) {
      env.push_back(s.name + "=" + s.value);
      continue;
    }
    // On standard input, which no other user can read.
    auto got = TRY(Rclone({.args = {"obscure", "-"}, .env = {}, .input = s.value + "\n", .capture_stdout = true,
                           .on_log = {}},
                          ctx));
    const std::string obscured(util::TrimSpace(got.out));
    if (got.status != 0 || obscured.empty()) return util::Fail("rclone could not obscure a secret");
    env.push_back(s.name + "=" + obscured);
  }
  return env;
}

util::Result<std::string> Test(const util::Context& ctx, const Job& job) {
  std::vector<std::string> args{"lsf", "--use-json-log", "--log-level", "ERROR"};
  args.insert(args.end(), kFailFast.begin(), kFailFast.end());
  args.insert(args.end(), {"--max-depth", "1", job.target.remote});
  std::string reason;
  auto got = TRY(Rclone({.args = std::move(args),
                         .env = TRY(Settings(ctx, job.target)),
                         .input = {},
                         .capture_stdout = true,
                         .on_log =
                             [&](std::string_view line) {
                               // The first error says why; later ones follow from it.
                               if (!reason.empty()) return;
                               const LogLine l = ParseLogLine(line);
                               if (l.kind == LogLine::Kind::Error || l.kind == LogLine::Kind::Plain) {
                                 reason = FirstLine(l.msg);
                               }
                             }},
                        ctx));
  if (got.status == 0) {
    size_t entries = 0;
    for (char c : got.out) entries += c == '\n';
    return fmt::format("Connected: the folder holds {} {}.", entries, entries == 1 ? "entry" : "entries");
  }
  if (got.status == kDirNotFound) return std::string("Connected: the folder does not exist yet; the first deploy makes it.");
  if (reason.empty()) reason = fmt::format("rclone ended with status {}", got.status);
  return util::Fail("could not reach the target: " + reason);
}

}  // namespace

util::Result<JobOutcome> RunJob(const util::Context& ctx, const Job& job, const OnProgress& on_progress) {
  JobOutcome out;
  if (job.op == Job::Op::Test) {
    out.tested = TRY(Test(ctx, job));
    return out;
  }
  const std::set<std::string> excluded(job.excluded.begin(), job.excluded.end());
  const Source source{.dir = job.dir,
                      .scratch = job.scratch,
                      .exclude = [&](std::string_view rel) { return excluded.contains(std::string(rel)); }};
  auto env = Settings(ctx, job.target);
  if (!env) return util::Fail(util::Wrap(env.error(), fmt::format("deploy to {} failed", job.target.remote)));
  const Target target{.remote = job.target.remote,
                      .replace_foreign = job.replace_foreign,
                      .extra_args = {},  // Deploy picks its own tries and time limits
                      .env = std::move(*env)};
  out.summary = TRY(Deploy(ctx, source, target, on_progress));
  return out;
}

}  // namespace deploy
