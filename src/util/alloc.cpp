#include "util/alloc.h"

#include <malloc.h>

namespace util {

void TuneAllocator() {
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // Fixing the threshold also fixes the heap trim threshold at its small
  // default: keep some free memory at the top of a heap instead of
  // returning and asking again after every statement of a bulk write.
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
  mallopt(M_ARENA_MAX, 4);
}

}  // namespace util
