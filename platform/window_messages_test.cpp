/*
 * Checks the window registry and QueueSink from the poster's and the owner's side: order, refusal
 * of dead handles, and silence after unregistering. Posts go through PostMessage to a sink's
 * Enqueue, and the tests read them back with Wait or TakeAll, or count them in a sink of their
 * own. The last test posts from detached threads in a child process, so that its exit does not end
 * the test program.
 */
#include "platform/window_messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "platform/testing/exits_cleanly.h"

namespace platform {
namespace {

constexpr UINT kMsg = WM_USER + 1;

TEST(WindowMessagesTest, DeliveredInPostingOrderPerThread) {
  QueueSink sink;
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2000;
  std::vector<std::thread> posters;
  posters.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop changes it while the threads run; as wParam it then tells the
    // posters apart.
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        ASSERT_TRUE(PostMessage(sink.Handle(), kMsg, static_cast<WPARAM>(t), i));
      }
    });
  }
  std::map<WPARAM, LPARAM> next;
  int received = 0;
  while (received < kThreads * kPerThread) {
    std::optional<MSG> msg = sink.Wait(5000);
    ASSERT_TRUE(msg.has_value()) << "after " << received;
    EXPECT_EQ(msg->hwnd, sink.Handle());
    EXPECT_EQ(msg->message, kMsg);
    // A poster's first lookup creates 0, matching its first i; after lParam 5 the entry is 6.
    // Posters may interleave freely, so order is checked per poster.
    EXPECT_EQ(msg->lParam, next[msg->wParam]) << "poster " << msg->wParam;
    next[msg->wParam] = msg->lParam + 1;
    ++received;
  }
  for (std::thread& t : posters) t.join();
  EXPECT_TRUE(sink.TakeAll().empty());
}

TEST(WindowMessagesTest, SinglePosterOrderAndTakeAll) {
  QueueSink sink;
  for (int i = 0; i < 10; ++i) PostMessage(sink.Handle(), kMsg + i, i, -i);
  std::vector<MSG> all = sink.TakeAll();
  ASSERT_EQ(all.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(all[i].message, kMsg + i);
    EXPECT_EQ(all[i].wParam, static_cast<WPARAM>(i));
    EXPECT_EQ(all[i].lParam, -i);
  }
  EXPECT_FALSE(sink.Wait(10).has_value());
}

TEST(WindowMessagesTest, GoneHandleRefusesAndIsNeverReused) {
  HWND old;
  {
    QueueSink sink;
    old = sink.Handle();
    EXPECT_NE(old, 0u);
    EXPECT_TRUE(IsWindow(old));
  }
  EXPECT_FALSE(IsWindow(old));
  EXPECT_EQ(PostMessage(old, kMsg, 0, 0), FALSE);
  EXPECT_EQ(PostMessage(0, kMsg, 0, 0), FALSE);
  QueueSink next;
  EXPECT_NE(next.Handle(), old);
  EXPECT_EQ(PostMessage(old, kMsg, 0, 0), FALSE);
  EXPECT_TRUE(next.TakeAll().empty());
}

// Counts Enqueue calls and notes any that come after unregistering.
class CountingSink : public MessageSink {
 public:
  void Enqueue(const MSG&) override {
    if (gone) late = true;
    ++count;
  }
  std::atomic<bool> gone{false};
  std::atomic<bool> late{false};
  std::atomic<int> count{0};
};

TEST(WindowMessagesTest, NothingArrivesAfterUnregisterReturns) {
  for (int round = 0; round < 20; ++round) {
    CountingSink sink;
    HWND hwnd = RegisterWindow(&sink);
    std::atomic<bool> started{false};
    std::atomic<int> refused{0};
    std::vector<std::thread> posters;
    posters.reserve(3);
    for (int t = 0; t < 3; ++t) {
      posters.emplace_back([&] {
        for (int i = 0; i < 500; ++i) {
          if (!PostMessage(hwnd, kMsg, 0, 0)) ++refused;
          // Set after a post, so the main thread unregisters once at least one post has been
          // tried.
          started = true;
        }
      });
    }
    while (!started) std::this_thread::yield();
    UnregisterWindow(hwnd);
    // Set only after UnregisterWindow has returned, so an Enqueue that sees it true has come too
    // late.
    sink.gone = true;
    for (std::thread& t : posters) t.join();
    EXPECT_FALSE(sink.late);
    // Each post is either enqueued or refused: 3 threads times 500 posts give 1500, whatever
    // moment the handle went away.
    EXPECT_EQ(sink.count + refused, 1500);
  }
}

// Device library threads may still post while the process exits; the
// registry must outlive every static object that is torn down meanwhile.
TEST(WindowMessagesTest, PostingWhileTheProcessExitsIsSafe) {
  EXPECT_TRUE(testing::ExitsCleanly([] {
    auto* sink = new QueueSink;  // still registered when the process ends
    for (int t = 0; t < 2; ++t) {
      std::thread([hwnd = sink->Handle()] {
        while (true) {
          PostMessage(hwnd, kMsg, 0, 0);
          std::this_thread::yield();
        }
      }).detach();
    }
    // Gives the posters time to start before the child leaves through std::exit.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }));
}

}  // namespace
}  // namespace platform
