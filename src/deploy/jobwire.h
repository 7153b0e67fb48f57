// Jobs and their reports as lines of JSON, for handing them to a process
// that runs them (see cmd/plinthwick/deployservice.h). A job goes as one
// line; what comes back is a line per progress report, then one line with
// the outcome.
//
// The reading side trusts nothing: a line that does not read is an error,
// never an exception, and a job that would set anything but its target's
// rclone settings (IsTargetVar) does not read, nor does one that would
// use a known hosts file other than the program's or add a key that does
// not read as one.
#pragma once

#include <string>
#include <string_view>

#include "deploy/job.h"
#include "util/error.h"

namespace deploy {

// The longest line either side reads.
inline constexpr size_t kMaxWireLine = 64 << 20;

std::string JobLine(const Job& job);
util::Result<Job> ParseJobLine(std::string_view line);

// What the running side says.
struct Report {
  enum class Kind { Progress, Done };
  Kind kind = Kind::Progress;
  Progress progress;                 // Progress
  util::Result<JobOutcome> outcome;  // Done
};

std::string ProgressLine(const Progress& p);
std::string OutcomeLine(const util::Result<JobOutcome>& outcome);
util::Result<Report> ParseReportLine(std::string_view line);

}  // namespace deploy
