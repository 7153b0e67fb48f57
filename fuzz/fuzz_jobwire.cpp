// The readers of the lines between the console and the process that runs
// deploys, on any input: a job or report that reads is written again as a
// line that reads back to the same line, and no reader throws.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"
#include "deploy/jobwire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  if (auto job = deploy::ParseJobLine(line)) {
    const std::string written = deploy::JobLine(*job);
    auto again = deploy::ParseJobLine(written);
    fuzz::Check(again.has_value(), "a written job does not read");
    fuzz::Check(deploy::JobLine(*again) == written, "a written job reads back otherwise");
  }
  if (auto report = deploy::ParseReportLine(line)) {
    const std::string written = report->kind == deploy::Report::Kind::Progress
                                    ? deploy::ProgressLine(report->progress)
                                    : deploy::OutcomeLine(report->outcome);
    auto again = deploy::ParseReportLine(written);
    fuzz::Check(again.has_value(), "a written report does not read");
    const std::string twice = again->kind == deploy::Report::Kind::Progress ? deploy::ProgressLine(again->progress)
                                                                            : deploy::OutcomeLine(again->outcome);
    fuzz::Check(twice == written, "a written report reads back otherwise");
  }
  return 0;
}
