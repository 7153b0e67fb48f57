// Running one program confined by Landlock: the sandbox every media tool
// runs in.
//
// The child gets an empty environment, standard input from /dev/null,
// standard output discarded or captured, standard error captured, and no
// other open descriptor. Before it starts the program it applies a Landlock
// ruleset that allows running the program itself and the dynamic loader,
// reading the system library folder, plus exactly the job's own rules;
// every other file, TCP bind and connect, signals to processes outside the
// sandbox and abstract Unix sockets are refused (as far as the kernel's
// Landlock version can refuse them). A system call filter refuses creating
// any socket at all (nosocket.h).
//
// Thread-safe: concurrent runs are independent.
#pragma once

#include <string>
#include <vector>

#include "ffmpeg/landlock.h"
#include "util/context.h"
#include "util/error.h"

namespace ffmpeg {

struct Job {
  std::string program;            // absolute host path of the program
  std::vector<std::string> args;  // the arguments after the program's name
  std::vector<Rule> rules;        // the files it may open besides its own code
  bool capture_stdout = false;    // collect standard output (otherwise discarded)
};

struct Outcome {
  bool exited = false;  // ended by its own exit
  int status = 0;       // the exit status, when exited
  int signal = 0;       // the signal that ended it, when not exited
  std::string out;      // captured standard output (capture_stdout)
  std::string err;      // captured standard error
};

// Each captured stream keeps at most this many bytes; the rest is read and
// dropped so the program never blocks on a full pipe.
inline constexpr size_t kCaptureLimit = 1 << 20;

// What every sandboxed program needs to start: running the program and the
// dynamic loader, reading the system library folder.
std::vector<Rule> SystemRules(const std::string& program);

// Runs the job and waits for it. When ctx is done before the program ends,
// or hangup_fd (if given) becomes readable or hangs up, the program is
// killed and reaped, and the result is the context's error (ErrCanceled for
// a hang-up). Fails as well when the program cannot be started or
// confined; a program that ran and ended is an Outcome, whatever its status.
util::Result<Outcome> RunSandboxed(const Job& job, const util::Context& ctx, int hangup_fd = -1);

}  // namespace ffmpeg
