#include "util/context.h"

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
  if (Cancelled()) return Fail(ErrCanceled);
  if (deadline_ && Clock::now() >= *deadline_) return Fail(ErrDeadlineExceeded);
  return {};
}

}  // namespace util
