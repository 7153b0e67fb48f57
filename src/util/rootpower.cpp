/*
 * Strips the calling thread's capabilities step by step, from the secure bits to the
 * no-new-privileges flag. The first failure ends the sequence and leaves the earlier steps in
 * force.
 */
#include "util/rootpower.h"

#include <linux/capability.h>
#include <linux/securebits.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace util {

namespace {

Error Errno(std::string_view what) { return Error(fmt::format("{}: {}", what, std::strerror(errno))); }

}  // namespace

Status DropRootPower() {
  // KEEP_CAPS is locked without being set, which fixes it at off.
  constexpr unsigned long kBits = SECBIT_NOROOT | SECBIT_NOROOT_LOCKED | SECBIT_NO_SETUID_FIXUP |
                                  SECBIT_NO_SETUID_FIXUP_LOCKED | SECBIT_KEEP_CAPS_LOCKED;
  // This and the bounding-set drops need CAP_SETPCAP, so both must come before capset takes it
  // away.
  if (::prctl(PR_SET_SECUREBITS, kBits, 0, 0, 0) != 0) return Fail(Errno("set secure bits"));
  for (int cap = 0;; ++cap) {
    if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) {
      if (errno == EINVAL) break;  // past the last capability this kernel knows
      return Fail(Errno(fmt::format("drop capability {}", cap)));
    }
  }
  if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL) {
    return Fail(Errno("clear ambient capabilities"));
  }
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  // Version 3 spreads each 64-bit set over two elements; zeros in both clear the effective,
  // permitted and inheritable sets.
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capset, &header, data) != 0) return Fail(Errno("clear capabilities"));
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return Fail(Errno("set no new privileges"));
  return {};
}

}  // namespace util
