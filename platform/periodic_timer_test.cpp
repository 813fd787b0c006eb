/*
 * Runs timers on real threads and watches them through atomics and events that the callbacks set.
 * The tests check that calls repeat on one thread, do not overlap and have ended once
 * timeKillEvent returns. Callbacks capture locals of the test by reference, so the timer has to be
 * killed before those go out of scope.
 */
#include "platform/periodic_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/sync.h"

namespace platform {
namespace {

TEST(PeriodicTimerTest, RunsRepeatedlyOnOneOtherThread) {
  std::atomic<int> calls{0};
  std::atomic<bool> sameThread{true};
  std::thread::id first;
  platform::Mutex mutex;
  Event threeCalls(true, false);
  UINT id = timeSetEvent(5, 1, [&] {
    {
      platform::LockGuard lock(mutex);
      // A default-constructed id stands for no thread, so it marks that no callback has run yet.
      if (first == std::thread::id()) first = std::this_thread::get_id();
      if (first != std::this_thread::get_id()) sameThread = false;
    }
    if (++calls == 3) threeCalls.Set();
  });
  ASSERT_NE(id, 0u);
  EXPECT_TRUE(threeCalls.Wait(5000));
  timeKillEvent(id);
  platform::LockGuard lock(mutex);
  EXPECT_TRUE(sameThread);
  EXPECT_NE(first, std::this_thread::get_id());
}

TEST(PeriodicTimerTest, SlowCallbacksNeverOverlap) {
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::atomic<int> calls{0};
  // The period is 1 ms and a call takes at least 5, so further ticks fall due during each call; a
  // timer that started them at once would raise the counter to 2.
  UINT id = timeSetEvent(1, 0, [&] {
    if (++inside > 1) overlapped = true;
    Sleep(5);
    --inside;
    ++calls;
  });
  ASSERT_NE(id, 0u);
  while (calls < 10) Sleep(1);
  timeKillEvent(id);
  EXPECT_FALSE(overlapped);
}

TEST(PeriodicTimerTest, KillWaitsForTheRunningCallbackAndEndsIt) {
  Event entered(true, false);
  Event release(true, false);
  std::atomic<bool> callbackDone{false};
  std::atomic<int> calls{0};
  UINT id = timeSetEvent(2, 1, [&] {
    ++calls;
    entered.Set();
    release.Wait(INFINITE);
    callbackDone = true;
  });
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(entered.Wait(5000));
  std::atomic<bool> killed{false};
  std::atomic<bool> doneWhenKilled{false};
  std::thread killer([&] {
    timeKillEvent(id);
    // Read on the killing thread as soon as the kill returns, so it records whether the callback
    // had finished by then.
    doneWhenKilled = callbackDone.load();
    killed = true;
  });
  Sleep(30);
  EXPECT_FALSE(killed);  // still inside the callback
  release.Set();
  killer.join();
  EXPECT_TRUE(doneWhenKilled);
  const int afterKill = calls;
  Sleep(30);
  EXPECT_EQ(calls, afterKill);
  EXPECT_EQ(afterKill, 1);
  timeKillEvent(id);  // a second kill is harmless
}

TEST(PeriodicTimerTest, IdsAreNeverReusedAndBadArgumentsFail) {
  UINT a = timeSetEvent(1000, 1, [] {});
  timeKillEvent(a);
  // The first timer is already gone here, which is when its id could have been handed out again.
  UINT b = timeSetEvent(1000, 1, [] {});
  EXPECT_NE(a, b);
  timeKillEvent(b);
  EXPECT_EQ(timeSetEvent(0, 1, [] {}), 0u);
  EXPECT_EQ(timeSetEvent(10, 1, nullptr), 0u);
}

}  // namespace
}  // namespace platform
