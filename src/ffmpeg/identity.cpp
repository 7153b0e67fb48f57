#include "ffmpeg/identity.h"

#include <grp.h>
#include <linux/capability.h>
#include <linux/securebits.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace ffmpeg {

namespace {

util::Error Errno(std::string_view what) { return util::Error(fmt::format("{}: {}", what, std::strerror(errno))); }

// Root without capabilities: the bounding set emptied (no program started
// later can gain one back), the secure bits set so that user 0 gets no
// capabilities at exec, and the current sets cleared.
util::Status DropRootPower() {
  constexpr unsigned long kBits = SECBIT_NOROOT | SECBIT_NOROOT_LOCKED | SECBIT_NO_SETUID_FIXUP |
                                  SECBIT_NO_SETUID_FIXUP_LOCKED | SECBIT_KEEP_CAPS_LOCKED;
  if (::prctl(PR_SET_SECUREBITS, kBits, 0, 0, 0) != 0) return util::Fail(Errno("set secure bits"));
  for (int cap = 0;; ++cap) {
    if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) {
      if (errno == EINVAL) break;  // past the last capability this kernel knows
      return util::Fail(Errno(fmt::format("drop capability {}", cap)));
    }
  }
  if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL) {
    return util::Fail(Errno("clear ambient capabilities"));
  }
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capset, &header, data) != 0) return util::Fail(Errno("clear capabilities"));
  return {};
}

}  // namespace

util::Status TakeIdentity(const std::optional<Identity>& id) {
  if (::geteuid() != 0) return {};
  if (id) {
    if (::setgroups(1, &id->gid) != 0 || ::setgid(id->gid) != 0) {
      return util::Fail(Errno(fmt::format("set group ID to {}", id->gid)));
    }
    if (::setuid(id->uid) != 0) return util::Fail(Errno(fmt::format("set user ID to {}", id->uid)));
  }
  if (::getuid() == 0 || ::geteuid() == 0) TRY(DropRootPower());
  return {};
}

}  // namespace ffmpeg
