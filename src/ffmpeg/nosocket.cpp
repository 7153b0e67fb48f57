/*
 * Holds a constant seccomp program that answers socket() with EACCES and lets other calls of the
 * native architecture through, and installs it on the calling thread.
 */
#include "ffmpeg/nosocket.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>

namespace ffmpeg {

namespace {

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned kArch = 0;
#endif

// Numbers at or above this are the x32 variants of x86-64's calls.
constexpr unsigned kX32Bit = 0x40000000;

constexpr sock_filter Load(unsigned offset) {
  return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset);
}
constexpr sock_filter Return(unsigned value) { return BPF_STMT(BPF_RET | BPF_K, value); }

// Each jump ends with how many instructions to skip when true and when false: a matching
// architecture skips the first kill, a call number below kX32Bit the second. The architecture
// comes first because the same number means different calls on different ones.
const sock_filter kFilter[] = {
    Load(offsetof(seccomp_data, arch)),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
    Return(SECCOMP_RET_KILL_PROCESS),
    Load(offsetof(seccomp_data, nr)),
    BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, kX32Bit, 0, 1),
    Return(SECCOMP_RET_KILL_PROCESS),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_socket, 0, 1),
    Return(SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA)),
    Return(SECCOMP_RET_ALLOW),
};

}  // namespace

int DenySockets() {
  // With kArch 0 no real architecture would match, and the filter would kill the process at its
  // next system call.
  if (kArch == 0) return ENOSYS;
  sock_fprog prog{static_cast<unsigned short>(sizeof kFilter / sizeof kFilter[0]),
                  const_cast<sock_filter*>(kFilter)};
  if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog, 0, 0) != 0) return errno;
  return 0;
}

}  // namespace ffmpeg
