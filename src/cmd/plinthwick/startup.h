// The program's start-up sequence, step by step, on one thread. Every step
// runs only if the previous one succeeded; a failed step is fatal.
#pragma once

#include "options.h"

namespace cmd {

// Runs the program with parsed options and returns its exit status.
int Run(const Options& opts);

}  // namespace cmd
