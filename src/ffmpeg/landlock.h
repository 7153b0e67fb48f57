// Landlock, the kernel's unprivileged access control: the ruleset that a
// media tool's process applies to itself before it starts the tool.
//
// The ruleset handles every access right the running kernel knows (file
// system, TCP, scoping) and allows only what the rules below name, so
// whatever is not named is refused. Rights the kernel does not know are left
// out, never requested.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util/error.h"
#include "util/fd.h"

namespace ffmpeg {

// The kernel's Landlock ABI version; 0 when Landlock is missing or disabled.
int LandlockABI();

// What a rule allows beneath its path.
enum class Access {
  Read,     // read the file
  Write,    // write and truncate the file (it must exist)
  Execute,  // read and run the file (a program, the dynamic loader)
};

// One rule: a path (file or folder) and what it allows there. With fd >= 0
// the rule names that already opened file (the caller keeps it open) and
// path only labels it in errors.
struct Rule {
  std::string path;
  Access access = Access::Read;
  int fd = -1;
};

// Builds the ruleset for the given rules, refusing everything else the
// kernel's ABI can refuse: file access outside the rules, TCP bind and
// connect, signals and abstract Unix sockets beyond the sandbox. Fails when
// the kernel has no Landlock, or a rule's path cannot be opened.
util::Result<util::UniqueFd> BuildRuleset(const std::vector<Rule>& rules);

// Applies a ruleset to the calling thread: sets no-new-privileges, then
// restricts itself. Only system calls: safe between fork and exec. Returns 0,
// or the errno of the failed step.
int RestrictSelf(int ruleset);

}  // namespace ffmpeg
