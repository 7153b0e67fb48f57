// The media tool launcher's own process: it takes its identity, then
// receives one request socket at a time on its channel and forks a handler
// for each, which reads the request, serves it (a sandboxed tool run or a
// host name lookup) and writes the reply. See launcher.h for the whole.
#pragma once

#include <sys/types.h>

#include "ffmpeg/launcher.h"

namespace ffmpeg {

// The launcher's life, in the child forked by StartLauncher. It sends "K"
// on channel once it has taken its identity, or "E<reason>" and exits when
// it cannot; it exits when channel reaches end of file or when parent is
// gone. Never returns.
[[noreturn]] void LauncherMain(const LauncherConfig& config, int channel, pid_t parent);

}  // namespace ffmpeg
