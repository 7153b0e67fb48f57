#include "deploy/job.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "deploy/keyscan.h"
#include "deploy/privatefile.h"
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

// The value of the target's setting key ("HOST"), "" when unset.
std::string SettingOf(const RcloneTarget& t, std::string_view key) {
  const std::string prefix = "RCLONE_CONFIG_" + std::string(kRemoteName) + "_" + std::string(key) + "=";
  for (const auto& var : t.env) {
    if (var.starts_with(prefix)) return var.substr(prefix.size());
  }
  return "";
}

// An SFTP target's server as its settings name it: the one server a job
// for it may scan or trust.
struct Server {
  std::string host;
  int port = 22;
  std::string name;  // its known hosts name
};

util::Result<Server> ServerOf(const RcloneTarget& t) {
  if (SettingOf(t, "TYPE") != "sftp") return util::Fail("only an SFTP target has a server key");
  Server s;
  s.host = SettingOf(t, "HOST");
  auto port = util::ParseInt64(SettingOf(t, "PORT"));
  if (s.host.empty() || s.host.starts_with('-') || !port || *port < 1 || *port > 65535) {
    return util::Fail("the target names no server");
  }
  s.port = static_cast<int>(*port);
  s.name = HostEntryName(s.host, s.port);
  return s;
}

// The texts of ssh's key checks as rclone reports them, in the owner's words.
std::string KeyFault(std::string_view cause, const RcloneTarget& t, bool own_file) {
  const bool mismatch = cause.find("knownhosts: key mismatch") != std::string_view::npos;
  const bool unknown = cause.find("knownhosts: key is unknown") != std::string_view::npos;
  if (!mismatch && !unknown) return "";
  auto server = ServerOf(t);
  const std::string name = server ? server->name : "of this target";
  if (mismatch) return ChangedKeyText(name);
  // Only the program's own file takes keys from the console.
  if (!own_file) {
    return fmt::format("the key of the SSH server {} is not in the target's known hosts file: add it there, or leave "
                       "the field empty to trust the key from the console",
                       name);
  }
  return UnknownKeyText(name);
}

util::Result<std::string> Trust(const Job& job, const Server& server, const std::string& file) {
  const std::string prefix = "could not trust the server's key";
  if (job.trust.empty() || job.trust.size() > kMaxServerKeys) return util::Fail(prefix + ": no keys were given");
  for (const auto& k : job.trust) {
    if (!ParseKey(k.type, k.key)) return util::Fail(prefix + ": a key does not read");
  }
  const auto known = KnownKeys(file, server.name);
  if (!known.empty()) {
    // Trusted meanwhile: the same keys are no change; others are not added
    // beside them (a changed key is the owner's to look into).
    const bool same = std::all_of(job.trust.begin(), job.trust.end(), [&](const HostKey& k) {
      return std::find(known.begin(), known.end(), k) != known.end();
    });
    if (same) return std::string("The server's key is trusted.");
    return util::Fail(prefix + ": other keys of " + server.name + " are trusted already");
  }
  TRY(WritePrivate(job.known_hosts, WithKeys(file, server.name, job.trust)));
  return std::string("The server's key is trusted.");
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

util::Result<std::string> Test(const util::Context& ctx, const Job& job, const RcloneTarget& rclone_target) {
  std::vector<std::string> args{"lsf", "--use-json-log", "--log-level", "ERROR"};
  args.insert(args.end(), kFailFast.begin(), kFailFast.end());
  args.insert(args.end(), {"--max-depth", "1", job.target.remote});
  std::string reason;
  auto got = TRY(Rclone({.args = std::move(args),
                         .env = TRY(Settings(ctx, rclone_target)),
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
  if (std::string fault = KeyFault(reason, job.target, !job.known_hosts.empty()); !fault.empty()) {
    reason = std::move(fault);
  }
  return util::Fail("could not reach the target: " + reason);
}

}  // namespace

std::string UnknownKeyText(std::string_view name) {
  return fmt::format(
      "the SSH server {} is not trusted yet, so nothing was sent to it: test the connection, compare the key "
      "fingerprints shown with the server's own, and trust the key",
      name);
}

std::string ChangedKeyText(std::string_view name) {
  return fmt::format(
      "the SSH server {} showed another key than the one trusted for it: its key has changed, and it may be an "
      "impostor, so nothing was changed on it. If its administrator changed the key on purpose, remove the server's "
      "lines from the known hosts file and trust the new key",
      name);
}

util::Result<JobOutcome> RunJob(const util::Context& ctx, const Job& job, const OnProgress& on_progress) {
  JobOutcome out;
  const std::string failed = fmt::format("deploy to {} failed", job.target.remote);
  RcloneTarget target = job.target;
  if (job.op == Job::Op::Trust && job.known_hosts.empty()) {
    return util::Fail("could not trust the server's key: the target names a known hosts file of its own");
  }
  if (!job.known_hosts.empty()) {
    // Checked before anything connects: a server no key is trusted for
    // never sees a login, let alone the site.
    auto server = ServerOf(job.target);
    if (!server) return util::Fail(util::Wrap(server.error(), "could not check the server's key"));
    auto file = ReadPrivate(job.known_hosts, kMaxKnownHostsFile);
    if (!file) return util::Fail(util::Wrap(file.error(), "could not check the server's key"));
    if (job.op == Job::Op::Trust) {
      out.tested = TRY(Trust(job, *server, *file));
      return out;
    }
    if (KnownKeys(*file, server->name).empty()) {
      if (job.op == Job::Op::Deploy) return util::Fail(failed + ": " + UnknownKeyText(server->name));
      out.untrusted = TRY(ScanHostKeys(ctx, server->host, server->port));
      out.tested = UnknownKeyText(server->name);
      return out;
    }
    target.env.push_back("RCLONE_CONFIG_" + std::string(kRemoteName) + "_KNOWN_HOSTS_FILE=" + job.known_hosts);
  }
  if (job.op == Job::Op::Test) {
    out.tested = TRY(Test(ctx, job, target));
    return out;
  }
  const std::set<std::string> excluded(job.excluded.begin(), job.excluded.end());
  const Source source{.dir = job.dir,
                      .scratch = job.scratch,
                      .exclude = [&](std::string_view rel) { return excluded.contains(std::string(rel)); }};
  auto env = Settings(ctx, target);
  if (!env) return util::Fail(util::Wrap(env.error(), failed));
  const Target to{.remote = job.target.remote,
                  .replace_foreign = job.replace_foreign,
                  .extra_args = {},  // Deploy picks its own tries and time limits
                  .env = std::move(*env),
                  .object_storage = ObjectStorage(job.target)};
  auto summary = Deploy(ctx, source, to, on_progress);
  if (!summary) {
    if (std::string fault = KeyFault(summary.error().text(), job.target, !job.known_hosts.empty()); !fault.empty()) {
      return util::Fail(failed + ": " + fault);
    }
    return util::Fail(summary.error());
  }
  out.summary = std::move(*summary);
  return out;
}

}  // namespace deploy
