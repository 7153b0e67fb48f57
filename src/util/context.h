// A context: the deadline and cancel flag of one piece of work, handed down
// to whatever may take long on its behalf (child processes, outside fetches).
//
// Copies share the cancel flag: cancelling any copy cancels them all, and a
// context made with an earlier deadline still sees the flag of the one it
// came from. Thread-safe: Cancel may be called from any thread while others
// wait on the context.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include "util/error.h"

namespace util {

// Failures of work stopped by its context; callers test with Is().
inline const Error ErrCanceled{Code::Canceled, "context canceled"};
inline const Error ErrDeadlineExceeded{Code::DeadlineExceeded, "context deadline exceeded"};

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // No deadline, not cancelled.
  Context();

  // The same context with its deadline moved to `at` or `after` from now,
  // unless its own deadline is earlier.
  Context WithDeadline(Clock::time_point at) const;
  Context WithTimeout(Clock::duration after) const;

  // Cancels this context and every copy of it.
  void Cancel() const;

  std::optional<Clock::time_point> Deadline() const { return deadline_; }
  bool Cancelled() const;
  // True once cancelled or past the deadline.
  bool Done() const;
  // ErrCanceled, ErrDeadlineExceeded, or success while the work may go on.
  Status Err() const;
  // How long a wait (poll) may sleep before the context needs another look:
  // cap_ms, or less when the deadline comes sooner.
  int PollTimeoutMs(int cap_ms) const;

 private:
  std::shared_ptr<std::atomic<bool>> cancelled_;
  std::optional<Clock::time_point> deadline_;
};

}  // namespace util
