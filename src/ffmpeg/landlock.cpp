/*
 * Builds a Landlock ruleset fitted to the running kernel and applies it to the calling thread.
 * BuildRuleset asks for the ABI version, declares the rights that version can handle, then adds
 * one rule per path or open file, and hands back the ruleset descriptor. Nothing is restricted
 * until RestrictSelf receives that descriptor; from then on the limits cannot be lifted and pass
 * to child processes and through exec.
 */
#include "ffmpeg/landlock.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "util/files.h"

namespace ffmpeg {

namespace {

// The kernel's Landlock interface, declared here in full: the system headers
// of older distributions describe only its first versions. These numbers are
// a stable kernel ABI.
constexpr unsigned kCreateRulesetVersion = 1U << 0;
constexpr int kRulePathBeneath = 1;

constexpr std::uint64_t kFsExecute = 1ULL << 0;
constexpr std::uint64_t kFsWriteFile = 1ULL << 1;
constexpr std::uint64_t kFsReadFile = 1ULL << 2;
constexpr std::uint64_t kFsRefer = 1ULL << 13;     // ABI 2
constexpr std::uint64_t kFsTruncate = 1ULL << 14;  // ABI 3
constexpr std::uint64_t kFsIoctlDev = 1ULL << 15;  // ABI 5
// Sets bits 0 to 12, the thirteen file system rights of the first ABI.
constexpr std::uint64_t kFsAbi1 = (1ULL << 13) - 1;  // execute .. make symlink

constexpr std::uint64_t kNetBindTCP = 1ULL << 0;     // ABI 4
constexpr std::uint64_t kNetConnectTCP = 1ULL << 1;  // ABI 4

constexpr std::uint64_t kScopeAbstractUnixSocket = 1ULL << 0;  // ABI 6
constexpr std::uint64_t kScopeSignal = 1ULL << 1;              // ABI 6

struct RulesetAttr {
  std::uint64_t handled_access_fs;
  std::uint64_t handled_access_net;  // ABI 4
  std::uint64_t scoped;              // ABI 6
};

// Packed to the kernel's 12 byte layout; natural alignment would pad it to 16.
struct __attribute__((packed)) PathBeneathAttr {
  std::uint64_t allowed_access;
  std::int32_t parent_fd;
};

// What the kernel of this ABI version can handle.
struct Handled {
  std::uint64_t fs = 0;
  std::uint64_t net = 0;
  std::uint64_t scoped = 0;
  size_t attr_size = 0;  // the part of RulesetAttr this ABI reads
};

// The kernel refuses rights it does not know, so each ABI step adds its own. ABI 3 gives file
// system bits 0 to 14 and an 8 byte attribute, ABI 4 adds TCP and 16 bytes, and ABI 6 or later
// uses all 24.
Handled HandledBy(int abi) {
  Handled h;
  h.fs = kFsAbi1;
  h.attr_size = sizeof(std::uint64_t);
  if (abi >= 2) h.fs |= kFsRefer;
  if (abi >= 3) h.fs |= kFsTruncate;
  if (abi >= 4) {
    h.net = kNetBindTCP | kNetConnectTCP;
    h.attr_size = 2 * sizeof(std::uint64_t);
  }
  if (abi >= 5) h.fs |= kFsIoctlDev;
  if (abi >= 6) {
    h.scoped = kScopeAbstractUnixSocket | kScopeSignal;
    h.attr_size = sizeof(RulesetAttr);
  }
  return h;
}

std::uint64_t Rights(Access access) {
  switch (access) {
    case Access::Read:
      return kFsReadFile;
    case Access::Write:
      return kFsWriteFile | kFsTruncate;
    case Access::Execute:
      return kFsExecute | kFsReadFile;
  }
  return 0;
}

}  // namespace

int LandlockABI() {
  // With this flag, a null attribute and size 0, the call returns the ABI version and creates no
  // descriptor.
  long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, kCreateRulesetVersion);
  return abi < 0 ? 0 : static_cast<int>(abi);
}

util::Result<util::UniqueFd> BuildRuleset(const std::vector<Rule>& rules) {
  const int abi = LandlockABI();
  if (abi < 1) {
    return util::Fail(
        "the kernel offers no Landlock sandbox (missing or disabled); refusing to run a media tool unconfined");
  }
  const Handled h = HandledBy(abi);
  RulesetAttr attr{h.fs, h.net, h.scoped};
  long fd = ::syscall(SYS_landlock_create_ruleset, &attr, h.attr_size, 0U);
  if (fd < 0) return util::Fail(fmt::format("landlock_create_ruleset: {}", std::strerror(errno)));
  util::UniqueFd ruleset(static_cast<int>(fd));

  for (const Rule& rule : rules) {
    int target = rule.fd;
    int opened = -1;
    if (target < 0) {
      opened = ::open(rule.path.c_str(), O_PATH | O_CLOEXEC);
      if (opened < 0) return util::Fail(util::PathError("open", rule.path, errno));
      target = opened;
    }
    // A rule may grant only rights the ruleset handles. On ABI 2, Write therefore shrinks to
    // kFsWriteFile, since asking for kFsTruncate would make the call fail.
    PathBeneathAttr beneath{Rights(rule.access) & h.fs, target};
    long rc = ::syscall(SYS_landlock_add_rule, ruleset.get(), kRulePathBeneath, &beneath, 0U);
    // Saved first because close may overwrite errno. The added rule does not need the descriptor
    // to stay open.
    int err = errno;
    if (opened >= 0) ::close(opened);
    if (rc != 0) return util::Fail(util::PathError("landlock_add_rule", rule.path, err));
  }
  return ruleset;
}

int RestrictSelf(int ruleset) {
  // Without this flag the kernel refuses landlock_restrict_self to a thread lacking CAP_SYS_ADMIN,
  // so it has to come first.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
  if (::syscall(SYS_landlock_restrict_self, ruleset, 0U) != 0) return errno;
  return 0;
}

}  // namespace ffmpeg
