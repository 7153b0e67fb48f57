// How many cores this process may run on.
#pragma once

namespace util {

// The cores of this process's CPU set or affinity mask, at least 1.
// hardware_concurrency counts every core of the machine, also those the
// process is kept from (under taskset it said 15 on a 2-core set), and more
// threads than cores only take turns.
unsigned UsableCores();

}  // namespace util
