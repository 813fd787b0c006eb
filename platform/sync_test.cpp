/*
 * Exercises events, the recursive lock, sleeping and the tick count. The event tests first drive
 * one event from a single thread with zero or short timeouts, then bring in other threads to check
 * waking and early destruction. The lock tests go through two helpers exempt from the
 * thread-safety analysis, because they enter a held section again.
 */
#include "platform/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace platform {
namespace {

TEST(EventTest, AutoResetIsConsumedByOneWait) {
  Event event(false, true);
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(0));
  event.Set();
  event.Set();  // not counted
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(10));
}

TEST(EventTest, ManualResetStaysSetUntilReset) {
  Event event(true, false);
  EXPECT_FALSE(event.Wait(0));
  event.Set();
  EXPECT_TRUE(event.Wait(0));
  EXPECT_TRUE(event.Wait(INFINITE));
  event.Reset();
  EXPECT_FALSE(event.Wait(0));
}

TEST(EventTest, TimeoutLastsAtLeastItsLength) {
  Event event(false, false);
  std::uint64_t start = GetTickCount64();
  EXPECT_FALSE(event.Wait(30));
  EXPECT_GE(GetTickCount64() - start, 30u);
}

TEST(EventTest, SetWakesWaitersOnOtherThreads) {
  Event manual(true, false);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  waiters.reserve(4);
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      if (manual.Wait(INFINITE)) ++woken;
    });
  }
  // The waiters may not have blocked yet; a manual-reset event keeps its signal, so a late Wait
  // returns at once.
  manual.Set();
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(woken, 4);

  // One Set of an auto-reset event releases exactly one of two waiters.
  Event automatic(false, false);
  std::atomic<int> released{0};
  // The first wait to see the signal clears it, so the other runs its 300 ms out and adds 0.
  std::thread a([&] { released += automatic.Wait(300) ? 1 : 0; });
  std::thread b([&] { released += automatic.Wait(300) ? 1 : 0; });
  automatic.Set();
  a.join();
  b.join();
  EXPECT_EQ(released, 1);
}

TEST(EventTest, AWaiterMayDestroyTheEventAsSoonAsItWakes) {
  for (int round = 0; round < 300; ++round) {
    // Even rounds use a manual-reset event and odd ones an auto-reset event, so both notify
    // branches of Set are run.
    auto event = std::make_unique<Event>(round % 2 == 0, false);
    std::thread setter([e = event.get()] { e->Set(); });
    ASSERT_TRUE(event->Wait(INFINITE));
    event.reset();
    setter.join();
  }
}

// Taking a held section again is what these check; the analysis does not
// model recursion.
void LockTwiceOnOneThreadOnly(CriticalSection& section) NO_THREAD_SAFETY_ANALYSIS {
  section.Lock();
  EXPECT_TRUE(section.TryLock());  // the same thread enters again
  // Starts true, so the false expected below can come only from the other thread's refused
  // TryLock.
  bool otherGotIt = true;
  std::thread other([&] { otherGotIt = section.TryLock(); });
  other.join();
  EXPECT_FALSE(otherGotIt);
  section.Unlock();
  section.Unlock();
}

void CountNested(CriticalSection& section, int& counter) NO_THREAD_SAFETY_ANALYSIS {
  LockGuard outer(section);
  LockGuard inner(section);
  // A plain int: 4 threads times 1000 rounds reach 4000 reliably only if the section shuts other
  // threads out during the increment.
  ++counter;
}

TEST(CriticalSectionTest, RecursiveAndExclusive) {
  CriticalSection section;
  LockTwiceOnOneThreadOnly(section);

  int counter = 0;
  std::vector<std::thread> threads;
  threads.reserve(4);
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 1000; ++j) CountNested(section, counter);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, 4000);
}

TEST(SleepTest, SleepsAtLeastAndTicksAreMonotonic) {
  std::uint64_t start = GetTickCount64();
  Sleep(20);
  std::uint64_t end = GetTickCount64();
  EXPECT_GE(end - start, 20u);
  EXPECT_GE(GetTickCount64(), end);
}

}  // namespace
}  // namespace platform
