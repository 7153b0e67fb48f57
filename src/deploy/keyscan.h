// Asking an SFTP server for its host keys before anything is trusted: the
// ssh suite's ssh-keyscan, run like rclone (an argument vector, no shell),
// with a timeout and its output bounded, then read strictly (knownhosts.h).
//
// What a scan returns is what some server on the network said: it is shown
// to the owner to compare, and trusted only on their word.
//
// Thread-safe: scans are independent.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "deploy/knownhosts.h"
#include "util/context.h"
#include "util/error.h"

namespace deploy {

// The program run, looked up on PATH.
inline constexpr const char* kKeyscan = "ssh-keyscan";
// A scan's output past this many bytes is refused, not read.
inline constexpr size_t kMaxScanOutput = 64 << 10;
// How long a scan may take in all.
inline constexpr std::chrono::seconds kScanTimeout{15};

// The keys the server at host:port shows. Failures: "could not fetch the
// server's keys: <cause>".
util::Result<std::vector<HostKey>> ScanHostKeys(const util::Context& ctx, const std::string& host, int port);

}  // namespace deploy
