// What a long-running operation is handed so that it knows when to give up:
// a deadline and a cancel flag. Only operations that wait on something
// outside the process (a child process, a network fetch) look at it.
//
// Thread-safe: another thread may set `cancelled` while the operation runs.
#pragma once

#include <atomic>
#include <chrono>

namespace util {

struct Context {
  // No deadline unless one is set.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  std::atomic<bool> cancelled{false};

  // True once cancelled or past the deadline.
  bool Expired() const {
    return cancelled.load() || std::chrono::steady_clock::now() >= deadline;
  }
};

}  // namespace util
