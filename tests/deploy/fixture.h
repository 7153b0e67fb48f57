// A site folder to deploy and helpers to compare a remote folder with it.
#pragma once

#include <map>
#include <string>

#include "deploy/deploy.h"
#include "testutil/testutil.h"

namespace deploytest {

// Path to hash of every file below dir but the deploy's own list.
std::map<std::string, std::string> Files(const std::string& dir);

// Points rclone at an empty configuration file in dir, so no machine-wide
// one is read.
void IsolateRclone(const testutil::ScratchDir& dir);

// Writes bytes to dir/rel, making the folders on the way.
void Put(const std::string& dir, const std::string& rel, const std::string& bytes);

// Deploys site to target and fails the test on an error.
deploy::Summary MustDeploy(const std::string& site, const deploy::Target& target);

}  // namespace deploytest
