// Arithmetic for templates.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace funcs::math {

// The sum of the numbers; 0 for none.
inline std::int64_t Add(std::initializer_list<std::int64_t> ns) {
  std::int64_t sum = 0;
  for (std::int64_t n : ns) sum += n;
  return sum;
}

}  // namespace funcs::math
