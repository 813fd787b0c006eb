/*
 * Runs QtWindowSink against a real Qt event loop and checks order, thread, refusal after
 * destruction and fairness to other events. Posts only fill the sink's queue; a recording handler
 * sees them once WaitUntil lets the loop run. Several tests rely on that gap to have messages
 * still pending at a chosen moment. Objects that a handler refers to are declared before the sink,
 * so they outlive it.
 */
#include "ui_common/qt_window_sink.h"

#include <gtest/gtest.h>

#include <QThread>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "ui_common/testing/application.h"

namespace ui_common {
namespace {

using platform::MSG;

constexpr platform::UINT kTestMessage = platform::WM_USER + 7;

// The flag starts true and is only cleared, so one delivery on a wrong thread is remembered.
struct Received {
  std::vector<MSG> messages;
  bool allOnUiThread = true;
};

// Call it on the user-interface thread: the calling thread is taken as the expected one. The
// handler keeps a reference to received, which must outlive the sink.
QtWindowSink::Handler Recorder(Received& received) {
  QThread* uiThread = QThread::currentThread();
  return [&received, uiThread](const MSG& msg) {
    if (QThread::currentThread() != uiThread) received.allOnUiThread = false;
    received.messages.push_back(msg);
  };
}

class QtWindowSinkTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnsureApplication(); }
};

TEST_F(QtWindowSinkTest, PostsFromSeveralThreadsArriveOnTheUiThreadInOrder) {
  Received received;
  QWidget widget;
  QtWindowSink sink(&widget, Recorder(received));
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;

  std::vector<std::thread> posters;
  posters.reserve(kThreads);
  // Counted here and checked after the join, so the assertion itself stays on the main thread.
  std::atomic<int> refused{0};
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        if (!platform::PostMessage(sink.Handle(), kTestMessage, t, i)) ++refused;
      }
    });
  }
  // The main thread blocks here without running its loop, so all 2000 messages are queued before
  // the first is handled.
  for (auto& poster : posters) poster.join();
  EXPECT_EQ(refused, 0);
  ASSERT_TRUE(testing::WaitUntil(
      [&] { return received.messages.size() == std::size_t{kThreads} * kPerThread; }));

  EXPECT_TRUE(received.allOnUiThread);
  // Threads may interleave freely, so order is checked per thread: next[t] is the lParam expected
  // from thread t, counting 0 to 499.
  std::vector<platform::LPARAM> next(kThreads, 0);
  for (const MSG& msg : received.messages) {
    EXPECT_EQ(msg.hwnd, sink.Handle());
    EXPECT_EQ(msg.message, kTestMessage);
    // Must stop the test on failure, because wParam indexes next below.
    ASSERT_LT(msg.wParam, std::size_t{kThreads});
    EXPECT_EQ(msg.lParam, next[msg.wParam]++) << "thread " << msg.wParam;
  }
}

TEST_F(QtWindowSinkTest, PostingDoesNotWaitForDelivery) {
  Received received;
  QtWindowSink sink(nullptr, Recorder(received));
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(platform::PostMessage(sink.Handle(), kTestMessage, 0, i), platform::TRUE);
  }
  // Posted from the UI thread itself: nothing is handled until the loop runs.
  EXPECT_TRUE(received.messages.empty());
  ASSERT_TRUE(testing::WaitUntil([&] { return received.messages.size() == 1000; }));
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(received.messages[i].lParam, i);
}

TEST_F(QtWindowSinkTest, AfterTheWidgetIsGonePostingFailsAndNothingArrives) {
  Received received;
  auto widget = std::make_unique<QWidget>();
  auto sink = std::make_unique<QtWindowSink>(widget.get(), Recorder(received));
  const platform::HWND hwnd = sink->Handle();
  EXPECT_EQ(WidgetFromHandle(hwnd), widget.get());
  EXPECT_TRUE(platform::IsWindow(hwnd));
  // The loop does not run between these posts and the reset, so the ten messages are still pending
  // when the sink goes.
  for (int i = 0; i < 10; ++i) platform::PostMessage(hwnd, kTestMessage, 0, i);

  sink.reset();
  widget.reset();
  EXPECT_EQ(platform::PostMessage(hwnd, kTestMessage, 0, 99), platform::FALSE);
  EXPECT_FALSE(platform::IsWindow(hwnd));
  EXPECT_EQ(WidgetFromHandle(hwnd), nullptr);
  // The condition stays false, so the wait uses its whole time limit and gives a leftover wake the
  // chance to show up.
  testing::WaitUntil([] { return false; }, 50);
  EXPECT_TRUE(received.messages.empty());
}

TEST_F(QtWindowSinkTest, DestroyingWhileOtherThreadsPostIsSafe) {
  Received received;
  auto sink = std::make_unique<QtWindowSink>(nullptr, Recorder(received));
  const platform::HWND hwnd = sink->Handle();
  std::atomic<bool> stop{false};
  std::atomic<int> refusedAfterDestroy{0};
  std::atomic<bool> destroyed{false};
  std::vector<std::thread> posters;
  posters.reserve(3);
  for (int t = 0; t < 3; ++t) {
    posters.emplace_back([&] {
      while (!stop) {
        // Read before posting. If it is true, the sink was gone before the post began and refusal
        // is certain; if it is false, destruction may overlap the post and either result is
        // allowed.
        const bool wasDestroyed = destroyed;
        const platform::BOOL ok = platform::PostMessage(hwnd, kTestMessage, 0, 0);
        if (wasDestroyed && ok == platform::FALSE) ++refusedAfterDestroy;
        if (wasDestroyed) {
          EXPECT_EQ(ok, platform::FALSE);
        }
      }
    });
  }
  // Lets deliveries get going first, so the sink is destroyed in the middle of traffic.
  testing::WaitUntil([&] { return received.messages.size() > 100; });
  sink.reset();
  // Set after reset() returns; set earlier, a poster could see it while posts are still accepted.
  destroyed = true;
  testing::WaitUntil([&] { return refusedAfterDestroy > 100; });
  // The posters loop until this is set, so the joins below would otherwise not return.
  stop = true;
  for (auto& poster : posters) poster.join();
  EXPECT_GT(refusedAfterDestroy, 0);
}

TEST_F(QtWindowSinkTest, HandlerMayPostToItsOwnWindowWithoutStarvingOtherEvents) {
  constexpr int kChain = 200;
  int handled = 0;
  // -1 means the timer has not fired, which the first check below tells apart from firing before
  // any message.
  int handledWhenOtherEventRan = -1;
  // The handle exists only once the sink is built, so the handler reads it through this reference,
  // filled in before the first post.
  platform::HWND self = 0;
  QtWindowSink sink(nullptr, [&](const MSG& msg) {
    ++handled;
    // Each message posts its successor, lParam 0 to 199, so the queue gains a new message while
    // its wake is being handled.
    if (msg.lParam + 1 < kChain) platform::PostMessage(self, kTestMessage, 0, msg.lParam + 1);
  });
  self = sink.Handle();
  platform::PostMessage(self, kTestMessage, 0, 0);
  // A wake delivers just the messages present when it began, here one link of the chain, so the
  // timer gets its turn before all 200 are done. Draining until empty would leave handled at 200
  // when it fires.
  QTimer::singleShot(0, [&] { handledWhenOtherEventRan = handled; });
  ASSERT_TRUE(testing::WaitUntil([&] { return handled == kChain; }));
  EXPECT_GE(handledWhenOtherEventRan, 0);
  EXPECT_LT(handledWhenOtherEventRan, kChain);
}

TEST_F(QtWindowSinkTest, HandlesAreDistinctAndNamedByTheirWidgets) {
  Received a, b;
  QWidget wa, wb;
  QtWindowSink sa(&wa, Recorder(a));
  QtWindowSink sb(&wb, Recorder(b));
  EXPECT_NE(sa.Handle(), sb.Handle());
  EXPECT_EQ(WidgetFromHandle(sa.Handle()), &wa);
  EXPECT_EQ(WidgetFromHandle(sb.Handle()), &wb);
  EXPECT_EQ(WidgetFromHandle(0), nullptr);
  // Posted in the reverse order of creation, with wParam naming the intended target, so a mixed-up
  // handle shows as a wrong value.
  platform::PostMessage(sb.Handle(), kTestMessage, 2, 0);
  platform::PostMessage(sa.Handle(), kTestMessage, 1, 0);
  ASSERT_TRUE(testing::WaitUntil([&] { return a.messages.size() == 1 && b.messages.size() == 1; }));
  EXPECT_EQ(a.messages[0].wParam, 1u);
  EXPECT_EQ(b.messages[0].wParam, 2u);
}

}  // namespace
}  // namespace ui_common
