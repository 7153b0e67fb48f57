// Passing a descriptor between processes over a Unix socket: one message of
// one byte carrying one descriptor (SCM_RIGHTS). A message is sent whole or
// not at all, so sends from several threads never interleave.
#pragma once

namespace ffmpeg {

// Sends a copy of fd over channel; false when the message was not sent.
bool SendFd(int channel, int fd);

// Receives one passed descriptor, close-on-exec: its value, -1 at end of
// file (or an error), -2 for a message without one (or an interrupted
// call, worth retrying).
int RecvFd(int channel);

}  // namespace ffmpeg
