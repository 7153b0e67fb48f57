// Running the rclone program: one child process per command, started from
// an argument vector (never through a shell), with the environment of this
// process (so rclone reads its usual configuration: its config file,
// RCLONE_CONFIG, RCLONE_CONFIG_<NAME>_... variables) plus the run's own
// variables, standard input from /dev/null or a short text, standard output
// captured up to a bound, and its JSON log on standard error handed over
// line by line.
//
// A target's settings and secrets go through the environment, never the
// argument vector: another local user reads a process's arguments, not its
// environment.
//
// rclone needs the network and the host's certificates, so it runs outside
// the media tools' sandbox. It dies with this process (a parent-death
// signal), so a killed deploy leaves no transfer running behind it.
//
// Thread-safe: runs are independent.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/context.h"
#include "util/error.h"

namespace deploy {

// The program run, looked up on PATH.
inline constexpr const char* kRclone = "rclone";

// Captured standard output stops at this many bytes; the rest is read and
// dropped, and the outcome says so.
inline constexpr size_t kMaxOutput = 64 << 20;
// A log line longer than this is cut there (the rest is dropped).
inline constexpr size_t kMaxLogLine = 64 << 10;

// The longest standard input a run may give (it is written before the
// child reads, so it must fit in a pipe).
inline constexpr size_t kMaxInput = 4096;

struct RcloneRun {
  std::vector<std::string> args;  // after the program's name
  // "NAME=value" set in the child's environment, over this process's.
  std::vector<std::string> env;
  // Standard input, at most kMaxInput bytes; empty: /dev/null.
  std::string input;
  bool capture_stdout = false;
  // Called with every line of standard error, in order, on the caller's
  // thread.
  std::function<void(std::string_view line)> on_log;
};

struct RcloneOutcome {
  int status = -1;            // exit status; -1 when ended by a signal
  std::string out;            // standard output (capture_stdout)
  bool out_truncated = false; // more than kMaxOutput bytes came
};

// Runs rclone and waits for it. A run that ended is an outcome, whatever
// its status. Fails when the program cannot be started ("could not run
// rclone: <cause>") or when ctx ends first (the context's error; the child
// is killed and reaped).
util::Result<RcloneOutcome> Rclone(const RcloneRun& run, const util::Context& ctx);

// The same for another program that goes where rclone goes (a tool of the
// ssh suite), looked up on PATH. A run whose output passes max_output bytes
// is killed there: its outcome has out_truncated set. Fails with "could not
// run <program>: <cause>".
util::Result<RcloneOutcome> RunTool(const char* program, const RcloneRun& run, size_t max_output,
                                    const util::Context& ctx);

}  // namespace deploy
