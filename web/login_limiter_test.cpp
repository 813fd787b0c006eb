#include "web/login_limiter.h"

#include <gtest/gtest.h>

namespace web {
namespace {

using std::chrono::seconds;

TEST(LoginLimiterTest, FailuresBeyondTheFreeOnesWaitLongerEachTime) {
  LoginLimits limits;
  limits.freeFailures = 3;
  limits.firstWait = seconds(2);
  limits.longestWait = seconds(10);
  LoginLimiter limiter(limits);
  SteadyTime now{};
  // Failures from one peer for one account, each tried when allowed: the
  // wait after it.
  const int waits[] = {0, 0, 2, 4, 8, 10, 10};
  for (int wait : waits) {
    ASSERT_EQ(limiter.WaitFor("10.0.0.1", "alice", now).count(), 0);
    limiter.Failed("10.0.0.1", "alice", now);
    EXPECT_EQ(limiter.WaitFor("10.0.0.1", "alice", now).count(), wait);
    // Another peer for the same account, and the same peer for another
    // account, wait as long: the limit holds for both.
    EXPECT_EQ(limiter.WaitFor("10.0.0.2", "alice", now).count(), wait);
    EXPECT_EQ(limiter.WaitFor("10.0.0.1", "bob", now).count(), wait);
    EXPECT_EQ(limiter.WaitFor("10.0.0.2", "bob", now).count(), 0);
    if (wait > 1) {
      EXPECT_EQ(limiter.WaitFor("10.0.0.1", "alice", now + seconds(wait) - seconds(1)).count(), 1);
    }
    now += seconds(wait);
  }
  limiter.Succeeded("10.0.0.1", "alice");
  limiter.Failed("10.0.0.1", "alice", now);
  EXPECT_EQ(limiter.WaitFor("10.0.0.1", "alice", now).count(), 0);
}

TEST(LoginLimiterTest, AFullTableStillLimits) {
  LoginLimits limits;
  limits.freeFailures = 0;
  limits.mostKeys = 8;
  LoginLimiter limiter(limits);
  const SteadyTime now{};
  limiter.Failed("10.0.0.1", "alice", now);
  for (int i = 0; i < 20; ++i)
    limiter.Failed("10.0.1." + std::to_string(i), "x" + std::to_string(i), now + seconds(1));
  // The newest keys are kept; the first made room for them.
  EXPECT_GT(limiter.WaitFor("10.0.1.19", "nobody", now + seconds(1)).count(), 0);
  EXPECT_GT(limiter.WaitFor("", "x19", now + seconds(1)).count(), 0);
}

}  // namespace
}  // namespace web
