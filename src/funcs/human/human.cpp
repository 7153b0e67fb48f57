/*
 * Picks a unit by scanning a table of thresholds and divides the count by it.
 */
#include "funcs/human/human.h"

#include <fmt/format.h>

namespace funcs::human {

std::string Bytes(std::int64_t n) {
  if (n < 500) return fmt::format("{}\u00a0B", n);
  struct Row {
    std::int64_t from;
    double unit;
    const char* name;
  };
  static constexpr Row kRows[] = {
      {500'000'000'000'000'000, 1e18, "EB"},
      {500'000'000'000'000, 1e15, "PB"},
      {500'000'000, 1e9, "GB"},
      {500'000, 1e6, "MB"},
      {500, 1e3, "KB"},
  };
  // Largest first, so the first threshold reached wins: 1500 falls through to KB and gives "1.5
  // KB", 500000 stops at MB with "0.5 MB".
  for (const Row& r : kRows) {
    if (n >= r.from) return fmt::format("{:.1f} {}", static_cast<double>(n) / r.unit, r.name);
  }
  return {};  // not reached: every n of 500 and above has a row
}

}  // namespace funcs::human
