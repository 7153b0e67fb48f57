#include "render/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace render {
namespace {

TEST(WorkPool, RunsEveryJobWithBoundedWorkInFlight) {
  for (unsigned workers : {0u, 1u, 3u}) {
    std::atomic<int> done = 0, running = 0, most_running = 0;
    int submitted = 0, most_outstanding = 0;
    {
      WorkPool pool(workers);
      for (int i = 0; i < 40; ++i) {
        pool.Submit([&]() -> util::Status {
          int now = ++running;
          for (int seen = most_running; now > seen && !most_running.compare_exchange_weak(seen, now);) {
          }
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          --running;
          ++done;
          return {};
        });
        ++submitted;
        most_outstanding = std::max(most_outstanding, submitted - done.load());
      }
      ASSERT_TRUE(pool.Wait());
    }
    EXPECT_EQ(done, 40) << workers;
    EXPECT_LE(most_running, std::max(1, static_cast<int>(workers))) << workers;
    // Queued plus running jobs never exceed twice the workers (plus the one
    // being handed over).
    EXPECT_LE(most_outstanding, static_cast<int>(2 * workers) + 1) << workers;
  }
}

TEST(WorkPool, TheFirstFailureStopsTheRest) {
  for (unsigned workers : {0u, 2u}) {
    std::atomic<int> ran = 0;
    WorkPool pool(workers);
    pool.Submit([&]() -> util::Status {
      ++ran;
      return util::Fail("broken picture");
    });
    // Once the failure is seen, later jobs are dropped.
    while (!pool.Failed()) std::this_thread::yield();
    for (int i = 0; i < 10; ++i) pool.Submit([&]() -> util::Status { ++ran; return {}; });
    util::Status st = pool.Wait();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "broken picture");
    EXPECT_EQ(ran, 1) << workers;
    // The failure ended its round: the same pool runs the next one.
    for (int i = 0; i < 10; ++i) pool.Submit([&]() -> util::Status { ++ran; return {}; });
    EXPECT_TRUE(pool.Wait()) << workers;
    EXPECT_EQ(ran, 11) << workers;
  }
}

}  // namespace
}  // namespace render
