// One line of rclone's JSON log (--use-json-log), as far as a deploy reads
// it: transfers done, deletions, errors and the periodic statistics.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace deploy {

struct Stats {
  std::uint64_t bytes = 0;        // bytes sent so far in this run
  std::uint64_t total_bytes = 0;  // bytes this run will send
  std::uint64_t transfers = 0;    // files sent so far
  std::uint64_t total_transfers = 0;
  std::uint64_t errors = 0;
  std::string current;            // a file on its way, if any
};

struct LogLine {
  // Plain: a line outside the JSON log, such as the one rclone prints when
  // it cannot even reach the remote.
  enum class Kind { Other, Sent, Deleted, Error, Stats, Plain };
  Kind kind = Kind::Other;
  std::string object;  // the file the line is about (Sent, Deleted, Error)
  std::string msg;     // the message (Error; Plain without its time stamp)
  // (Plain) whether the line began with rclone's time stamp; one without
  // continues a message of several lines ("caused by: ...").
  bool stamped = false;
  Stats stats;         // (Stats)
};

// The line read; a line that is not a JSON object is Plain.
LogLine ParseLogLine(std::string_view line);

}  // namespace deploy
