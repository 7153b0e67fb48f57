// The deploy helper behind -deploy: a process forked before the privilege
// drop, because rclone, its configuration and the host's certificates lie
// outside the database's folder that a root start confines the program to.
// It takes the identity the program is about to take (it never stays root
// and never changes its root), waits until the program has published the
// site, then deploys it and reports on standard error.
//
// Not thread-safe: start-up owns it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "privdrop.h"
#include "util/error.h"
#include "util/fd.h"

namespace cmd {

class Deployer {
 public:
  // Forks the helper for the rclone remote path remote.
  static util::Result<Deployer> Start(const DropPlan& plan, const std::string& remote);

  Deployer(Deployer&& o) noexcept;
  Deployer& operator=(Deployer&&) = delete;
  Deployer(const Deployer&) = delete;
  // A helper never handed a site ends without deploying.
  ~Deployer();

  // Hands over the published site as this process sees it (its folder, the
  // temporary directory, the relative paths that stay out) and waits for the
  // deploy. Returns the exit status: 0 once deployed, 1 with the reason
  // reported.
  int Deploy(const std::string& dest, const std::string& tmp_dir, const std::vector<std::string>& excluded);

 private:
  Deployer(pid_t pid, util::UniqueFd to_helper) : pid_(pid), to_helper_(std::move(to_helper)) {}
  int Wait();

  pid_t pid_ = -1;
  util::UniqueFd to_helper_;
};

}  // namespace cmd
