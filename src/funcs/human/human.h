// Quantities for people to read.
#pragma once

#include <cstdint>
#include <string>

namespace funcs::human {

// A byte count in decimal units with one decimal: below 500 the count, a
// no-break space and "B" (negative counts too); then KB, MB, GB, PB and EB,
// each row starting at 500 of the one below ("1.5 KB", "2.5 MB"). There is
// no TB row: counts from 500 GB up to 500 PB are shown in GB.
std::string Bytes(std::int64_t n);

}  // namespace funcs::human
