// The memory allocator's settings for a long-running server process.
#pragma once

namespace util {

// Makes blocks of 1 MiB and more come straight from the system and go back
// to it when freed, and caps the allocator's per-thread arenas.
//
// Why: glibc raises its threshold for such direct blocks to the size of
// the largest one freed, and from then on keeps large buffers (a 10 MB form
// read and dropped, a picture's bytes) in whichever arena the thread used.
// With a thread per connection, those arenas multiply: the load test's
// hostile clients (bodies read up to their limit, then refused) took the
// server from 46 MB to a 499 MB peak, 422 MB after they left; with the
// fixed threshold, 47 MB to 103 MB, 84 MB after (as much as the same run
// without them). Call once, first thing in main.
void TuneAllocator();

}  // namespace util
