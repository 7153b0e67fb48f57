// Giving up root's power for good while keeping user ID 0.
#pragma once

#include "util/error.h"

namespace util {

// Root without capabilities: the bounding set emptied (no program started
// later can gain one back), the secure bits set and locked so that user 0
// gets no capabilities at exec or from a change of user, the ambient,
// inheritable, permitted and effective sets cleared, and no new privileges
// through set-user-ID programs. Changes the calling thread and the threads
// it starts later; call it while the process has one thread.
Status DropRootPower();

}  // namespace util
