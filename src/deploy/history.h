// The log of past deploys, kept beside the targets file whose targets it
// names: one JSON object a line, oldest first, the newest kMaxHistory kept.
//
// Not thread-safe: one writer at a time per file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util/error.h"

namespace deploy {

inline constexpr size_t kMaxHistory = 500;
// The largest log file read.
inline constexpr size_t kMaxHistoryFile = 4 << 20;

struct HistoryEntry {
  std::int64_t Time = 0;   // when the deploy ended, Unix seconds
  std::string TargetID;
  std::string TargetName;  // as it was named then
  bool OK = false;
  std::string Reason;      // why it failed
  std::uint64_t Sent = 0;     // files
  std::uint64_t Bytes = 0;    // bytes sent
  std::uint64_t Deleted = 0;  // files removed from the remote
  std::uint64_t Kept = 0;     // files already there with the same bytes
  std::uint64_t Foreign = 0;  // files left alone: another file was there
};

// The file's name beside the targets file at targets_path.
std::string HistoryPath(const std::string& targets_path);

// The entries, newest first; none when there is no file. A line that does
// not read is skipped.
util::Result<std::vector<HistoryEntry>> ReadHistory(const std::string& path);

// Adds e as the newest entry, dropping the oldest beyond kMaxHistory.
util::Status AppendHistory(const std::string& path, const HistoryEntry& e);

}  // namespace deploy
