/*
 * Tests targets, records trust in server keys and runs deploys, keeping the latest state of each
 * target in memory for the pages. Tests and trust run in the caller's thread; a deploy gets a
 * thread that publishes the site, hands a job to the runner and reports progress back. One more
 * thread gathers saves and starts the targets set to deploy by themselves. Runs, tests, threads
 * and pending changes share mu_, which is not held while a job runs; the targets, history and
 * known hosts files have locks of their own.
 */
#include "web/deploydesk.h"

#include <chrono>
#include <filesystem>

#include <fmt/format.h>

#include "deploy/history.h"
#include "deploy/knownhosts.h"
#include "deploy/targetfile.h"
#include "funcs/human/human.h"
#include "util/log/log.h"
#include "util/tmpdir.h"

namespace web {

namespace {

namespace log = util::log;

// Wall-clock seconds since the Unix epoch, as the deploy page expects when it shows the log.
std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string Plural(std::uint64_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

// One file sent, none deleted and 40 unchanged reads "1 file sent", "0 files deleted", "40 files
// kept"; the sentence about paths left alone is added only when there are some.
std::string Said(const deploy::Summary& s) {
  return fmt::format("Deployed: {} sent ({}), {} deleted, {} kept.", Plural(s.sent.size(), "file", "files"),
                     funcs::human::Bytes(static_cast<std::int64_t>(s.bytes_sent)),
                     Plural(s.deleted.size(), "file", "files"), Plural(s.unchanged, "file", "files")) +
         (s.foreign.empty() ? "" : fmt::format(" {} left alone: a file no deploy sent is in its place.",
                                               Plural(s.foreign.size(), "path", "paths")));
}

// The path as the job runner must be given it: absolute, whatever the working
// folder of the process that runs the job.
std::string Absolute(const std::string& path) { return std::filesystem::absolute(path).lexically_normal().string(); }

}  // namespace

// Puts the owner's name for the target in place of the remote's: with remote "t1:www" and name
// "Blog", "deploy to t1:www failed: timeout" becomes "deploy to Blog failed: timeout". A failure
// that does not begin with exactly this prefix is returned unchanged.
std::string ForOwner(const std::string& failure, const deploy::TargetConf& t) {
  const std::string prefix = fmt::format("deploy to {} failed: ", deploy::ForRclone(t).remote);
  if (failure.starts_with(prefix)) return fmt::format("deploy to {} failed: {}", t.Name, failure.substr(prefix.size()));
  return failure;
}

DeployDesk::DeployDesk(render::Renderer& renderer, const std::string& db_path, deploy::JobRunner* runner)
    : renderer_(renderer),
      targets_path_(deploy::TargetsPath(db_path)),
      history_path_(deploy::HistoryPath(targets_path_)),
      known_hosts_path_(deploy::KnownHostsPath(db_path)),
      runner_(runner) {
  // Started in the body, when the members Batch uses are ready. Without a runner there is no
  // thread, and Changed and Start do nothing.
  if (runner_ != nullptr) batcher_ = std::thread([this] { Batch(); });
}

// The order matters: the batch thread ends first, so that it can start no further deploy, then the
// running jobs are cancelled, and then their threads are joined.
DeployDesk::~DeployDesk() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (batcher_.joinable()) batcher_.join();
  ctx_.Cancel();
  std::map<std::string, std::thread> threads;
  {
    std::lock_guard lock(mu_);
    // Taken out under mu_ but joined without it: a deploy that is ending needs mu_ to record its
    // result, and would wait for this thread while this thread waited for it.
    threads.swap(threads_);
  }
  for (auto& [id, t] : threads) t.join();
}

std::optional<DeployDesk::Run> DeployDesk::RunOf(const std::string& id) const {
  std::lock_guard lock(mu_);
  if (auto it = runs_.find(id); it != runs_.end()) return it->second;
  return std::nullopt;
}

std::optional<DeployDesk::Tested> DeployDesk::LastTest(const std::string& id) const {
  std::lock_guard lock(mu_);
  if (auto it = tests_.find(id); it != tests_.end()) return it->second;
  return std::nullopt;
}

void DeployDesk::Forget(const std::string& id) {
  std::lock_guard lock(mu_);
  tests_.erase(id);
  // A running entry stays, because its thread still writes to it and StartLocked relies on its
  // running flag to refuse a second deploy.
  if (auto it = runs_.find(id); it != runs_.end() && !it->second.running) runs_.erase(it);
}

// Fills what the operations have in common; Trust adds the keys, and Deploy the folders and
// excluded paths.
deploy::Job DeployDesk::JobFor(deploy::Job::Op op, const deploy::TargetConf& t) const {
  deploy::Job job{.op = op,
                  .target = deploy::ForRclone(t),
                  .replace_foreign = t.ReplaceForeign,
                  .dir = {},
                  .scratch = {},
                  .excluded = {},
                  .known_hosts = {},
                  .trust = {}};
  // Left empty for a target with a known hosts file of its own, which Trust takes as the reason to
  // refuse.
  if (t.Type == deploy::Kind::Sftp && t.KnownHosts.empty()) job.known_hosts = Absolute(known_hosts_path_);
  return job;
}

DeployDesk::Tested DeployDesk::Test(const deploy::TargetConf& t) {
  Tested out;
  if (runner_ == nullptr) {
    out.text = "This console cannot reach deploy targets.";
  } else {
    auto got = runner_->Run(ctx_, JobFor(deploy::Job::Op::Test, t), {});
    // A job that succeeds but meets untrusted keys is not OK. This is read before the keys are
    // moved out below.
    out.ok = got.has_value() && got->untrusted.empty();
    out.text = got ? got->tested : got.error().text();
    if (got) out.untrusted = std::move(got->untrusted);
    // Notes which server the keys came from, so that Trust ignores them once the target's host or
    // port has changed.
    if (!out.untrusted.empty()) out.scanned = deploy::HostEntryName(t.Host, t.Port);
  }
  log::Info("deploy target tested", {{"target", t.Name}, {"ok", out.ok}, {"said", out.text}});
  std::lock_guard lock(mu_);
  tests_[t.ID] = out;
  return out;
}

DeployDesk::Tested DeployDesk::Trust(const deploy::TargetConf& t, const std::vector<std::string>& fingerprints) {
  std::vector<deploy::HostKey> keys;
  // Keys fetched before the target was pointed at another server are not
  // that server's.
  if (auto last = LastTest(t.ID); last && last->scanned == deploy::HostEntryName(t.Host, t.Port)) {
    keys = last->untrusted;
  }
  std::vector<std::string> shown;
  for (const auto& k : keys) shown.push_back(k.Fingerprint());
  Tested out;
  // Only what the owner saw is trusted: a test since then that was shown
  // other keys (or none) leaves the confirmation without its keys.
  if (runner_ == nullptr || keys.empty() || shown != fingerprints) {
    out.text = "These keys were not the ones shown: test the connection again and compare the fingerprints.";
  } else {
    deploy::Job job = JobFor(deploy::Job::Op::Trust, t);
    job.trust = keys;
    // Stays the answer when no job may run. Otherwise trust_mu_ lets one confirmation at a time
    // change the desk's known hosts file.
    util::Result<deploy::JobOutcome> got = util::Fail("the target names a known hosts file of its own");
    if (!job.known_hosts.empty()) {
      std::lock_guard lock(trust_mu_);
      got = runner_->Run(ctx_, job, {});
    }
    if (got) {
      log::Info("server key trusted", {{"target", t.Name}, {"host", t.Host}, {"port", t.Port}});
      // Connects again, so the page shows what the server says now instead of assuming that the
      // trust took effect.
      return Test(t);
    }
    out.text = got.error().text();
  }
  log::Info("server key not trusted", {{"target", t.Name}, {"said", out.text}});
  std::lock_guard lock(mu_);
  // Replaces the last test with one that has no keys, so another confirmation needs a new test
  // first.
  tests_[t.ID] = out;
  return out;
}

bool DeployDesk::Start(const deploy::TargetConf& t) {
  if (runner_ == nullptr) return false;
  std::lock_guard lock(mu_);
  return StartLocked(t);
}

// The caller holds mu_. The run is marked as running before its thread exists, so a second call
// finds it and returns false.
bool DeployDesk::StartLocked(const deploy::TargetConf& t) {
  Run& run = runs_[t.ID];
  if (run.running) return false;
  run = Run{.running = true, .publishing = true, .progress = {}, .ended = false, .ok = false, .result = {}};
  // The target's last deploy has ended: its thread has only returning left.
  if (auto it = threads_.find(t.ID); it != threads_.end()) {
    // Joining under mu_ works because clearing the running flag was that thread's last use of mu_;
    // nothing after that step in Deploy's finish may lock it.
    it->second.join();
    threads_.erase(it);
  }
  threads_.emplace(t.ID, std::thread([this, t] { Deploy(t); }));
  return true;
}

void DeployDesk::Changed() {
  if (runner_ == nullptr) return;
  {
    std::lock_guard lock(mu_);
    const auto now = Clock::now();
    // The first change keeps its time while the last one moves on; Batch needs both.
    if (!first_change_) first_change_ = now;
    last_change_ = now;
  }
  wake_.notify_all();
}

void DeployDesk::Batch() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    if (first_change_) {
      // Waits for quiet, but not without end. If kQuiet were 10 seconds and kMaxWait 60, saves at
      // 0, 5 and 8 would be due at 18, and saves every 5 seconds at 60.
      const auto due = std::min(*last_change_ + kQuiet, *first_change_ + kMaxWait);
      if (Clock::now() < due) {
        wake_.wait_until(lock, due);
        continue;
      }
      // Cleared before the lock is let go, so a save made while the file is read sets them anew
      // and gets a round of its own.
      first_change_.reset();
      last_change_.reset();
      // The targets as they are now; the file is not read under mu_.
      lock.unlock();
      std::vector<deploy::TargetConf> targets;
      {
        std::lock_guard files(targets_mu_);
        auto loaded = deploy::LoadTargets(targets_path_);
        if (loaded) targets = std::move(*loaded);
        else log::Error("could not read deploy targets", {{"err", loaded.error()}});
      }
      lock.lock();
      for (auto& t : targets) {
        // One entry for each target, with its newest settings: several rounds of saves during one
        // long deploy lead to a single further deploy.
        if (t.AutoDeploy) waiting_.insert_or_assign(t.ID, std::move(t));
      }
    }
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      if (StartLocked(it->second)) {
        log::Info("deploy after saves", {{"target", it->second.Name}});
        it = waiting_.erase(it);
      } else {
        ++it;  // its deploy runs: started again when it ends
      }
    }
    // A save or a stop that came while the file was read has already sent its wake-up; waiting now
    // would miss it.
    if (!stopping_ && !first_change_) wake_.wait(lock);
  }
}

// The change runs under mu_, so it must be short and must not call a method that locks mu_.
void DeployDesk::Update(const std::string& id, const std::function<void(Run&)>& change) {
  std::lock_guard lock(mu_);
  change(runs_[id]);
}

void DeployDesk::Deploy(const deploy::TargetConf& t) {
  deploy::HistoryEntry entry;
  entry.TargetID = t.ID;
  entry.TargetName = t.Name;
  // Every way out of Deploy passes through here; without it the run would stay marked as running
  // and the target could not be started again. The log entry is written before the run is shown as
  // ended, so a page that sees the end can find the entry too.
  auto finish = [&](bool ok, std::string result) {
    entry.Time = Now();
    entry.OK = ok;
    if (!ok) entry.Reason = result;
    {
      std::lock_guard lock(history_mu_);
      if (auto st = deploy::AppendHistory(history_path_, entry); !st) {
        log::Error("could not add to the deploy log", {{"err", st.error()}});
      }
    }
    if (ok) log::Info("deploy successful", {{"target", t.Name}, {"sent", entry.Sent}, {"bytes", entry.Bytes}});
    else log::Error("deploy failed", {{"target", t.Name}, {"err", result}});
    Update(t.ID, [&](Run& r) {
      r.running = false;
      r.publishing = false;
      r.ended = true;
      r.ok = ok;
      r.result = std::move(result);
    });
    wake_.notify_all();  // a deploy waiting for this one may start
  };

  // A deploy never sends an incomplete site: it would delete what failed.
  if (auto st = renderer_.Website({.Since = {}, .Clean = true}); !st) {
    return finish(false, "publishing the site failed, so nothing was sent: " + st.error().text());
  }
  // Asked for after publishing, so the list fits the site just written; the job gets these paths
  // as excluded.
  auto unpub = renderer_.Unpublished();
  if (!unpub) return finish(false, unpub.error().text());
  Update(t.ID, [](Run& r) { r.publishing = false; });

  deploy::Job job = JobFor(deploy::Job::Op::Deploy, t);
  job.dir = Absolute(renderer_.Dest());
  job.scratch = Absolute(util::TmpDir());
  job.excluded = {unpub->begin(), unpub->end()};
  // Each report replaces the run's progress under mu_, where RunOf copies it. The shared ctx_ lets
  // the destructor cancel the job.
  auto done = runner_->Run(ctx_, job, [&](const deploy::Progress& p) { Update(t.ID, [&](Run& r) { r.progress = p; }); });
  if (!done) return finish(false, ForOwner(done.error().text(), t));
  const deploy::Summary& s = done->summary;
  // Filled in before finish, which holds entry by reference and writes it to the log; a failed
  // deploy is logged without these counts.
  entry.Sent = s.sent.size();
  entry.Bytes = s.bytes_sent;
  entry.Deleted = s.deleted.size();
  entry.Kept = s.unchanged;
  entry.Foreign = s.foreign.size();
  finish(true, Said(s));
}

}  // namespace web
