// The program's private temporary directory: "$TMPDIR/plinthwick", or
// "/tmp/plinthwick" when TMPDIR is unset or empty. The path is computed once,
// on first use, before the process changes its root; afterwards the same
// path names the directory inside the new root.
#pragma once

#include <string>

#include "util/error.h"

namespace util {

// The temporary directory's path.
const std::string& TmpDir();

// Creates the temporary directory and missing parents with bits 0750.
Status CreateTmpDir();

// Removes the temporary directory with everything in it, then creates it again.
Status ClearTmpDir();

}  // namespace util
