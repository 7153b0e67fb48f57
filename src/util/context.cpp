/*
 * Tracks cancellation through a shared atomic flag and time through a deadline held per copy; Done
 * asks Err about both.
 */
#include "util/context.h"

#include <algorithm>

namespace util {

Context::Context() : cancelled_(std::make_shared<std::atomic<bool>>(false)) {}

Context Context::WithDeadline(Clock::time_point at) const {
  Context c = *this;
  if (!c.deadline_ || at < *c.deadline_) c.deadline_ = at;
  return c;
}

Context Context::WithTimeout(Clock::duration after) const { return WithDeadline(Clock::now() + after); }

void Context::Cancel() const { cancelled_->store(true); }

bool Context::Cancelled() const { return cancelled_->load(); }

bool Context::Done() const { return !Err(); }

Status Context::Err() const {
  // Cancellation wins when both apply.
  if (Cancelled()) return Fail(ErrCanceled);
  if (deadline_ && Clock::now() >= *deadline_) return Fail(ErrDeadlineExceeded);
  return {};
}

int Context::PollTimeoutMs(int cap_ms) const {
  if (!deadline_) return cap_ms;
  // Rounded up, so 0.3 ms left sleeps 1 ms instead of spinning at 0; a passed deadline clamps to
  // 0.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, cap_ms));
}

}  // namespace util
