/*
 * Checks that contexts derived from one another share cancellation while each keeps its own
 * deadline.
 */
#include "util/context.h"

#include <gtest/gtest.h>

namespace util {
namespace {

using namespace std::chrono_literals;

TEST(Context, DeadlinesOnlyTightenAndCancellingReachesEveryCopy) {
  Context ctx;
  EXPECT_FALSE(ctx.Done());
  EXPECT_FALSE(ctx.Deadline());

  Context soon = ctx.WithTimeout(1h);
  Context later = soon.WithTimeout(2h);
  EXPECT_EQ(later.Deadline(), soon.Deadline());  // an outer deadline stays
  // One second ago is earlier than the one-hour limit, so it takes effect and has already expired,
  // without any waiting.
  Context past = soon.WithDeadline(Context::Clock::now() - 1s);
  EXPECT_TRUE(past.Done());
  EXPECT_TRUE(Is(past.Err().error(), ErrDeadlineExceeded));
  EXPECT_EQ(past.Err().error().text(), "context deadline exceeded");
  EXPECT_FALSE(soon.Done());

  // Cancelling the last derived context also ends ctx, which it came from, so the check that soon
  // is still running has to come first.
  later.Cancel();
  for (const Context* c : {&ctx, &soon, &later}) {
    EXPECT_TRUE(c->Done());
    EXPECT_TRUE(Is(c->Err().error(), ErrCanceled));
    EXPECT_EQ(c->Err().error().text(), "context canceled");
  }
  EXPECT_FALSE(Context().Done());  // a new context has a flag of its own
}

}  // namespace
}  // namespace util
