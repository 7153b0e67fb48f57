// Leaving root: a process started as root confines itself to the database's
// folder and becomes the database file's owner.
#pragma once

#include <string>

#include "util/error.h"

namespace cmd {

// Run as a normal user, returns db_path unchanged. Run as root: changes the
// root to the database's folder, the working directory to "/", the groups and
// group ID to the file's group and the user ID to the file's owner, and
// returns the database's bare file name, the path to use from now on.
// Everything the process needs from the host must be loaded before this.
util::Result<std::string> DropPrivileges(const std::string& db_path);

}  // namespace cmd
