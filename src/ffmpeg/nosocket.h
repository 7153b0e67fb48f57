// A system call filter that takes sockets away from a sandboxed program.
//
// Landlock (this kernel's versions of it) governs files, TCP, signals and
// abstract Unix sockets, but not connecting to a Unix socket at a path: a
// program confined to its input and output could still reach any such
// socket its user may write to (a session bus, a container daemon). The
// media tools need no socket at all, so the filter makes every socket()
// call fail with "Permission denied". System calls of another architecture
// than the program's own end the process.
#pragma once

namespace ffmpeg {

// Installs the filter on the calling thread, for good. Needs
// no-new-privileges set first. Only system calls: safe between fork and
// exec. Returns 0, or the errno of the failure (ENOSYS where this build
// knows no filter for the machine's architecture).
int DenySockets();

}  // namespace ffmpeg
