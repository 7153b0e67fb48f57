// The console's deploys: where its targets, their log and the SSH server
// keys the owner trusted are kept, the
// deploys running in the background (one at a time per target) with their
// progress, and the last connection test of each target.
//
// A deploy first brings the site up to date with a full publishing pass,
// as the command line's deploy does, then hands the job to the job runner, which
// runs rclone where the host's files are in sight.
//
// Targets that deploy after saves get one deploy for a run of changes: it
// starts kQuiet after the last change, or kMaxWait after the first when the
// changes do not pause; a change while that target's deploy runs gets it
// another one when it ends.
//
// Thread-safe. The destructor cancels the running deploys and waits for
// them; the renderer and the job runner must outlive the desk.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <functional>

#include "deploy/deploy.h"
#include "deploy/job.h"
#include "deploy/target.h"
#include "render/renderer.h"
#include "util/context.h"

namespace web {

class DeployDesk {
 public:
  static constexpr std::chrono::seconds kQuiet{2};
  static constexpr std::chrono::seconds kMaxWait{30};

  // Keeps the targets and the log beside the database at db_path. Without
  // a job runner the console can keep targets but neither test nor deploy.
  DeployDesk(render::Renderer& renderer, const std::string& db_path, deploy::JobRunner* runner);
  ~DeployDesk();
  DeployDesk(const DeployDesk&) = delete;
  DeployDesk& operator=(const DeployDesk&) = delete;

  const std::string& TargetsPath() const { return targets_path_; }
  const std::string& HistoryPath() const { return history_path_; }
  // The known hosts file of the SFTP targets that name none of their own.
  const std::string& KnownHostsPath() const { return known_hosts_path_; }
  bool CanRun() const { return runner_ != nullptr; }
  // Held by whoever reads, changes and stores the targets file.
  std::mutex& TargetsMu() { return targets_mu_; }

  struct Run {
    bool running = false;
    bool publishing = false;  // the publishing pass before the transfer
    deploy::Progress progress;
    bool ended = false;       // a deploy ran and ended (ok or failed)
    bool ok = false;
    std::string result;       // the summary or the reason, as the owner reads it
  };
  // The state of the target's latest deploy since the start; nothing when
  // none ran.
  std::optional<Run> RunOf(const std::string& id) const;

  struct Tested {
    bool ok = false;
    std::string text;
    // The keys an SFTP server shows when none of its keys is trusted yet,
    // for the owner to compare and trust.
    std::vector<deploy::HostKey> untrusted;
    std::string scanned;  // the server they came from ("[host]:port")
  };
  // Tries the target's connection and keeps the answer.
  Tested Test(const deploy::TargetConf& t);
  std::optional<Tested> LastTest(const std::string& id) const;

  // Trusts the keys the target's last test was shown, when fingerprints
  // (the owner's confirmation, as the page showed them) names exactly
  // those, then tests the connection again.
  Tested Trust(const deploy::TargetConf& t, const std::vector<std::string>& fingerprints);

  // Starts deploying the site to t in the background; false when a deploy
  // to it still runs.
  bool Start(const deploy::TargetConf& t);

  // Forgets what is known of a target that is gone (a running deploy ends
  // on its own).
  void Forget(const std::string& id);

  // The published site changed: the targets that deploy after saves are due
  // a deploy.
  void Changed();

 private:
  using Clock = std::chrono::steady_clock;
  bool StartLocked(const deploy::TargetConf& t);
  void Deploy(const deploy::TargetConf& t);
  void Batch();
  void Update(const std::string& id, const std::function<void(Run&)>& change);
  // t as a job of op: rclone's settings, and the program's known hosts file
  // for an SFTP target that names none.
  deploy::Job JobFor(deploy::Job::Op op, const deploy::TargetConf& t) const;

  render::Renderer& renderer_;
  std::string targets_path_;
  std::string history_path_;
  std::string known_hosts_path_;
  deploy::JobRunner* runner_;
  util::Context ctx_;  // cancelled when the desk goes
  std::mutex targets_mu_;
  std::mutex history_mu_;
  std::mutex trust_mu_;  // one change of the known hosts file at a time
  mutable std::mutex mu_;  // guards what follows
  std::map<std::string, Run> runs_;
  std::map<std::string, Tested> tests_;
  std::map<std::string, std::thread> threads_;  // by target, the latest deploy's
  std::optional<Clock::time_point> first_change_, last_change_;  // of the changes not yet deployed
  std::map<std::string, deploy::TargetConf> waiting_;  // due a deploy, to start once free
  bool stopping_ = false;
  std::condition_variable wake_;  // for the batching thread
  std::thread batcher_;
};

// A deploy's failure as the owner reads it: "deploy to <rclone's name for
// the target> failed: " gives way to the target's own name.
std::string ForOwner(const std::string& failure, const deploy::TargetConf& t);

}  // namespace web
