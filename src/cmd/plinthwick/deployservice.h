// The console's deploy process: forked before the privilege drop, because
// rclone, its configuration and the host's certificates lie outside the
// database's folder that a root start confines the program to. It takes
// the identity the program is about to take (it never stays root and never
// changes its root) and runs the console's deploy jobs, each in a process
// of its own, so that a test of one target and deploys to others run side
// by side.
//
// Each job gets its own socket pair: the program passes one end over the
// service's socket, writes the job on it as a line, and reads the job's
// progress and outcome back from it (deploy/jobwire.h). Closing it cancels
// the job. The service ends when the program closes its socket or dies,
// and its jobs with it.
//
// Thread-safe: jobs may be run from many threads at once.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>

#include "deploy/job.h"
#include "privdrop.h"
#include "util/error.h"
#include "util/fd.h"

namespace cmd {

class DeployService : public deploy::JobRunner {
 public:
  // Forks the service. Must be called while this process has one thread.
  static util::Result<std::unique_ptr<DeployService>> Start(const DropPlan& plan);
  ~DeployService() override;

  // Runs job in the service. The job's folders are given as this process
  // sees them. Failures: the job's own, the context's, or "the deploy
  // process ended without an answer".
  util::Result<deploy::JobOutcome> Run(const util::Context& ctx, const deploy::Job& job,
                                       const deploy::OnProgress& on_progress) override;

 private:
  DeployService(pid_t pid, util::UniqueFd control) : pid_(pid), control_(std::move(control)) {}

  pid_t pid_;
  std::mutex mu_;  // one hand-over at a time on the service's socket
  util::UniqueFd control_;
};

}  // namespace cmd
