// Deploy targets for tests (a local folder, an SFTP server) and helpers that
// look at a remote only through rclone, the way any target is reached.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "deploy/deploy.h"
#include "testutil/testutil.h"

namespace deploytest {

using FileHashes = std::map<std::string, std::string>;

// Path to hash of every file below dir but the deploy's own list.
FileHashes Files(const std::string& dir);

// Points rclone at an empty configuration file in dir, so no machine-wide
// one is read.
void IsolateRclone(const testutil::ScratchDir& dir);

// Writes bytes to dir/rel, making the folders on the way.
void Put(const std::string& dir, const std::string& rel, const std::string& bytes);

// Deploys site to target and fails the test on an error.
deploy::Summary MustDeploy(const std::string& site, const deploy::Target& target);

// What the remote holds, downloaded into a fresh folder below scratch.
FileHashes Fetch(const std::string& remote, const testutil::ScratchDir& scratch);
// The paths where got and want differ (missing, extra, other bytes), one
// per line and at most 20; "" when they are the same.
std::string Differences(const FileHashes& got, const FileHashes& want);
// The remote's file rel ("" when missing).
std::string FetchFile(const std::string& remote, const std::string& rel, const testutil::ScratchDir& scratch);
// Puts bytes at remote/rel as someone else than a deploy would.
void Place(const std::string& remote, const std::string& rel, const std::string& bytes,
           const testutil::ScratchDir& scratch);

}  // namespace deploytest
