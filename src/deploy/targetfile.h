// The console's deploy targets, secrets included, in a file of their own
// beside the database (never in it: the database is what the owner
// downloads and backs up). The file is mode 0600 and replaced whole on
// every change (privatefile.h).
//
// Format: one JSON object {"targets": [{...}, ...]}, one object per target
// with the fields of TargetConf under lowercase names.
//
// Not thread-safe: one writer at a time per file.
#pragma once

#include <string>
#include <vector>

#include "deploy/target.h"
#include "util/error.h"

namespace deploy {

// The largest targets file read.
inline constexpr size_t kMaxTargetsFile = 1 << 20;

// The file's name for the database at db_path.
std::string TargetsPath(const std::string& db_path);

// The targets in the file, in the owner's order; none when there is no
// file. Failure: "could not read deploy targets from <path>: <cause>".
util::Result<std::vector<TargetConf>> LoadTargets(const std::string& path);

// Replaces the file with targets.
util::Status StoreTargets(const std::string& path, const std::vector<TargetConf>& targets);

}  // namespace deploy
