// The media tool launcher: a helper process that runs ffmpeg and ffprobe
// for the main process, and looks up host names for it.
//
// It is forked early in start-up, before the main process changes its root
// and identity, so it keeps the host's view of the file system (where the
// tools and their libraries are) while taking the identity the main process
// is about to take (never root's power, and it never changes its root).
// The main process names one of the fixed argument lists and its input and
// output paths as the main process sees them; the launcher maps them into
// the main process's root, refuses anything outside the temporary directory
// and any symlink below it, and runs the tool in the sandbox (sandbox.h)
// with the Landlock rules for exactly those files. Host names are looked
// up with the host's resolver configuration, which the main process no
// longer sees once its root changed (lookup.h).
//
// Protocol: the main process holds one end of a socket pair. Each request
// gets a fresh stream socket pair; one end travels to the launcher as a
// single message on the shared socket, which forks a handler for it, so
// requests are served side by side. Closing the request socket (or passing
// the deadline sent with the request) kills the tool or ends the lookup.
// The messages are described in wire.h, the socket passing in fdpass.h and
// the launcher's own process in launchermain.h.
//
// Thread-safe: Run and Lookup may be called from many threads at once.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "ffmpeg/args.h"
#include "ffmpeg/identity.h"
#include "ffmpeg/sandbox.h"
#include "util/context.h"
#include "util/error.h"
#include "util/fd.h"

namespace ffmpeg {

struct LauncherConfig {
  std::string root = "/";            // host path of the folder the main process uses as its root
  std::string tmp_dir;               // the temporary directory, as the main process names it
  std::optional<Identity> identity;  // the user and group to take when started as root
};

// One run: a fixed argument list and its paths, as the main process sees them.
struct Request {
  Op op = Op::Probe;
  std::string input;
  std::string output;  // unused for Probe
};

class Launcher {
 public:
  // The client of the launcher process pid (none when 0) at the other end
  // of channel.
  Launcher(pid_t pid, util::UniqueFd channel) : pid_(pid), channel_(std::move(channel)) {}
  // Closes the channel, which ends the launcher (runs in progress end when
  // their callers hang up), and reaps it.
  ~Launcher();
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  // Runs the request and waits for its end. A tool that ran and ended is an
  // Outcome whatever its status; a request the launcher refuses, a tool that
  // cannot be started, or a run that ctx ended (the tool is killed and
  // reaped first) is an error.
  util::Result<Outcome> Run(const util::Context& ctx, const Request& req) const;

  // The first address the host's resolver gives for host, as text. Fails
  // with the launcher's refusal of a name that is not a plausible host name,
  // the lookup's failure ("lookup <host>: <reason>"), or ctx's error when
  // it ends first (see LookUpHost).
  util::Result<std::string> Lookup(const util::Context& ctx, const std::string& host) const;

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
  util::UniqueFd channel_;
};

// Forks the launcher and waits until it has taken its identity. Call it
// while the process has one thread, before it changes its root or identity,
// from the thread that lives as long as the process: the launcher is
// killed when that thread ends.
util::Result<std::shared_ptr<Launcher>> StartLauncher(const LauncherConfig& config);

// The launcher the media operations (ffmpeg.h) and name lookups
// (resolve.h) use; null until set.
void SetLauncher(std::shared_ptr<Launcher> launcher);
std::shared_ptr<Launcher> CurrentLauncher();

}  // namespace ffmpeg
