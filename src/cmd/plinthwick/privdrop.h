// Leaving root: a process started as root confines itself to the database's
// folder and becomes the database file's owner.
//
// The drop has two halves so that start-up can act in between: PlanDrop
// finds what the drop will do (the new root, user and group) without
// changing anything, ApplyDrop does it. The media tool launcher is started
// between the two, with the plan's identity.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "util/error.h"

namespace cmd {

struct DropPlan {
  bool drop = false;    // started as root: the rest of the plan applies
  std::string db_path;  // the database path as given
  std::string dir;      // absolute folder of the database: the new root
  std::string file;     // the database's file name: its path inside the new root
  uid_t uid = 0;        // the database file's owner
  gid_t gid = 0;        // the database file's group
};

// Run as a normal user, a plan that changes nothing. Run as root, the
// database file's folder, name, owner and group. Fails when the database is
// missing or cannot be examined.
util::Result<DropPlan> PlanDrop(const std::string& db_path);

// Carries out the plan: changes the root to its folder, the working
// directory to "/", the groups and group ID to its group and the user ID to
// its user, and returns the database path to use from now on (unchanged
// when the plan changes nothing). Everything the process needs from the host
// must be loaded before this.
util::Result<std::string> ApplyDrop(const DropPlan& plan);

// A path that the process which carried out the plan gives as it sees it,
// as the host sees it (for the processes forked before the drop); nothing
// when it would lie outside the new root. Unchanged by a plan that changes
// nothing.
std::optional<std::string> HostPath(const DropPlan& plan, const std::string& path);

}  // namespace cmd
