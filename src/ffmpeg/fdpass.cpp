/*
 * SendFd and RecvFd share one message layout: SendFd fills its control buffer with the descriptor,
 * RecvFd has the kernel fill it. The payload byte lets a receive of 0 bytes stand for end of file.
 */
#include "ffmpeg/fdpass.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstring>

namespace ffmpeg {

namespace {

// One byte of payload with room for one passed descriptor. Not copyable:
// the message points into the object itself.
struct FdMessage {
  char byte = 'R';
  iovec iov{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg{};

  FdMessage() {
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
  }
  FdMessage(const FdMessage&) = delete;
  FdMessage& operator=(const FdMessage&) = delete;
};

}  // namespace

bool SendFd(int channel, int fd) {
  FdMessage m;
  msghdr& msg = m.msg;
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  // Copied bytewise, as CMSG_DATA need not be aligned for an int.
  std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
  ssize_t n;
  do {
    // MSG_NOSIGNAL turns a closed peer into a false result instead of a SIGPIPE.
    n = ::sendmsg(channel, &msg, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n == 1;
}

int RecvFd(int channel) {
  FdMessage m;
  msghdr& msg = m.msg;
  // The flag is set as the descriptor arrives, leaving no gap in which another thread's fork and
  // exec could inherit it.
  ssize_t n = ::recvmsg(channel, &msg, MSG_CMSG_CLOEXEC);
  if (n == 0) return -1;
  if (n < 0) return errno == EINTR ? -2 : -1;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(sizeof(int))) {
      int fd = -1;
      std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
      return fd;
    }
  }
  return -2;
}

}  // namespace ffmpeg
