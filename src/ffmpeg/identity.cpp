/*
 * Gives up root in a fixed order, groups before user, because changing groups needs the privilege
 * that setuid gives away. A process whose effective user is not root returns at once.
 */
#include "ffmpeg/identity.h"

#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "util/rootpower.h"

namespace ffmpeg {

namespace {

util::Error Errno(std::string_view what) { return util::Error(fmt::format("{}: {}", what, std::strerror(errno))); }

}  // namespace

util::Status TakeIdentity(const std::optional<Identity>& id) {
  if (::geteuid() != 0) return {};
  if (id) {
    // setgid alone would leave the supplementary groups inherited from root in place.
    if (::setgroups(1, &id->gid) != 0 || ::setgid(id->gid) != 0) {
      return util::Fail(Errno(fmt::format("set group ID to {}", id->gid)));
    }
    if (::setuid(id->uid) != 0) return util::Fail(Errno(fmt::format("set user ID to {}", id->uid)));
  }
  if (::getuid() == 0 || ::geteuid() == 0) TRY(util::DropRootPower());
  return {};
}

}  // namespace ffmpeg
