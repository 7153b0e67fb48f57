// One piece of work the console asks of rclone for a target: test that it
// answers, deploy the published site to it, or trust the SSH server keys
// the owner was shown. Both fail fast: one try of
// each request, a bounded wait for a connection, so a refused login or a
// host nobody answers on is reported within seconds (the next deploy
// resumes where a failed one stopped anyway).
//
// Thread-safe: jobs are independent as long as two deploys never share a
// target.
#pragma once

#include <string>
#include <vector>

#include "deploy/deploy.h"
#include "deploy/knownhosts.h"
#include "deploy/target.h"
#include "util/context.h"
#include "util/error.h"

namespace deploy {

// rclone's flags for failing fast, for a connection test (a deploy picks
// its own: see deploy.cpp).
inline const std::vector<std::string> kFailFast = {"--retries", "1", "--low-level-retries", "1",
                                                   "--contimeout", "10s", "--timeout", "60s"};

struct Job {
  enum class Op { Test, Deploy, Trust };
  Op op = Op::Test;
  RcloneTarget target;
  bool replace_foreign = false;
  // Deploy only: the published site, where the lists handed to rclone go,
  // and the relative paths that stay out.
  std::string dir;
  std::string scratch;
  std::vector<std::string> excluded;
  // SFTP: the program's known hosts file, which the server's key is checked
  // against; "" when the target names its own file (or is no SFTP target).
  // A server whose key it lacks is not connected to: a test fetches the
  // keys to show the owner, a deploy fails.
  std::string known_hosts;
  // Trust only: the keys to add to known_hosts for the target's server.
  std::vector<HostKey> trust;
};

struct JobOutcome {
  std::string tested;  // Test: what the remote said, in a line
  Summary summary;     // Deploy
  // Test: the keys the server shows when none is trusted yet (the test
  // then did not connect); empty otherwise.
  std::vector<HostKey> untrusted;
};

// What a test or deploy says of a server whose key is not trusted yet, and
// of one whose key is not the trusted one.
std::string UnknownKeyText(std::string_view name);
std::string ChangedKeyText(std::string_view name);

// Runs the job with rclone, reporting a deploy's progress. Failures: the
// deploy's ("deploy to <remote> failed: <cause>"), or for a test "could not
// reach the target: <rclone's first line of the cause>"; a secret that
// rclone cannot obscure fails either. A server key that is unknown or
// changed fails with the texts above as the cause. Trust fails when the
// file already holds other keys for the server ("could not trust the
// server's key: <cause>").
util::Result<JobOutcome> RunJob(const util::Context& ctx, const Job& job, const OnProgress& on_progress);

// Whoever runs jobs for the console: in this process, or in a process that
// sees the host's files when this one does not.
class JobRunner {
 public:
  virtual ~JobRunner() = default;
  // Runs job to its end, or until ctx is cancelled (the context's error);
  // on_progress is called on the caller's thread.
  virtual util::Result<JobOutcome> Run(const util::Context& ctx, const Job& job, const OnProgress& on_progress) = 0;
};

// Runs jobs in the calling thread.
class LocalJobRunner : public JobRunner {
 public:
  util::Result<JobOutcome> Run(const util::Context& ctx, const Job& job, const OnProgress& on_progress) override {
    return RunJob(ctx, job, on_progress);
  }
};

}  // namespace deploy
