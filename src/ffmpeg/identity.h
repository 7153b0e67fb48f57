// The identity the media tool launcher takes: the user and group the main
// process runs as once it has dropped root, never root's power.
#pragma once

#include <sys/types.h>

#include <optional>

#include "util/error.h"

namespace ffmpeg {

struct Identity {
  uid_t uid = 0;
  gid_t gid = 0;
};

// Run as root: becomes id's group (as the only group) and user. If the
// process is then still user 0 (no id, or a root-owned database), it keeps
// the user ID but gives up every capability for good, so neither it nor the
// programs it starts hold any of root's privileges. Run as another user:
// nothing changes. Meant for a process of its own (the launcher): it changes
// the whole process.
util::Status TakeIdentity(const std::optional<Identity>& id);

}  // namespace ffmpeg
