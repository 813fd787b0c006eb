/*
 * Checks message threads from outside: order of delivery, the end through WM_QUIT, ids, and
 * posting from several threads. Events and atomics stand between the test and the handler, which
 * runs on another thread. The last test runs its body through ExitsCleanly, because it is about a
 * process that ends while threads are still posting.
 */
#include "platform/message_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/sync.h"
#include "platform/testing/exits_cleanly.h"

namespace platform {
namespace {

constexpr UINT kStart = WM_USER + 100;

TEST(MessageThreadTest, HandlesMessagesInOrderOnItsOwnThread) {
  platform::Mutex mutex;
  std::vector<LPARAM> seen;
  std::atomic<bool> onOwnThread{true};
  Event done(true, false);
  MessageThread thread;
  EXPECT_EQ(GetCurrentMessageThreadId(), 0u);
  ASSERT_TRUE(thread.Start([&](const MSG& msg) {
    // Reading thread here is in order because the first message is posted only after Start has
    // returned and the id is set.
    if (GetCurrentMessageThreadId() != thread.ThreadId()) onOwnThread = false;
    platform::LockGuard lock(mutex);
    seen.push_back(msg.lParam);
    if (msg.wParam == 1) done.Set();
  }));
  // Posted right after Start: the queue already exists.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(PostThreadMessage(thread.ThreadId(), kStart, 0, i));
  // The wParam of 1 marks the last message. By the time done is set, the 100 before it have been
  // recorded.
  ASSERT_TRUE(PostThreadMessage(thread.ThreadId(), kStart, 1, 100));
  ASSERT_TRUE(done.Wait(5000));
  platform::LockGuard lock(mutex);
  ASSERT_EQ(seen.size(), 101u);
  for (int i = 0; i <= 100; ++i) EXPECT_EQ(seen[i], i);
  EXPECT_TRUE(onOwnThread);
}

TEST(MessageThreadTest, QuitEndsItAndLaterPostsFail) {
  Event blocker(true, false);
  std::atomic<int> handled{0};
  MessageThread thread;
  ASSERT_TRUE(thread.Start([&](const MSG&) {
    // Holds the handler inside the first message, so the short Join must time out and WM_QUIT has
    // to wait in the queue.
    blocker.Wait(INFINITE);
    ++handled;
  }));
  DWORD id = thread.ThreadId();
  ASSERT_TRUE(PostThreadMessage(id, kStart, 0, 0));
  EXPECT_FALSE(thread.Join(20));  // busy in the handler
  ASSERT_TRUE(PostThreadMessage(id, WM_QUIT, 0, 0));
  blocker.Set();
  EXPECT_TRUE(thread.Join(5000));
  EXPECT_EQ(handled, 1);  // WM_QUIT is not handed to the handler
  EXPECT_EQ(PostThreadMessage(id, kStart, 0, 0), FALSE);
  // Id 0 is never given to a queue, so this post finds none.
  EXPECT_EQ(PostThreadMessage(0, kStart, 0, 0), FALSE);
}

TEST(MessageThreadTest, IdsAreNeverReusedAndDestructorQuits) {
  std::vector<DWORD> ids;
  for (int i = 0; i < 5; ++i) {
    MessageThread thread;
    ASSERT_TRUE(thread.Start([](const MSG&) {}));
    ids.push_back(thread.ThreadId());
  }  // each destructor posts WM_QUIT and joins
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(PostThreadMessage(ids[i], kStart, 0, 0), FALSE);
    for (std::size_t j = i + 1; j < ids.size(); ++j) EXPECT_NE(ids[i], ids[j]);
  }
  // A thread that was never started has id 0 and counts as ended, so Join returns at once even
  // with no time to wait.
  MessageThread never;
  EXPECT_EQ(never.ThreadId(), 0u);
  EXPECT_TRUE(never.Join(0));
}

TEST(MessageThreadTest, ManyPostersOneQueue) {
  std::atomic<int> handled{0};
  MessageThread thread;
  ASSERT_TRUE(thread.Start([&](const MSG&) { ++handled; }));
  std::vector<std::thread> posters;
  posters.reserve(4);
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&] {
      for (int i = 0; i < 500; ++i) PostThreadMessage(thread.ThreadId(), kStart, 0, i);
    });
  }
  // All posters must finish before WM_QUIT is posted, because messages queued behind it would
  // never be handled. The expected count is 4 times 500.
  for (std::thread& t : posters) t.join();
  PostThreadMessage(thread.ThreadId(), WM_QUIT, 0, 0);
  ASSERT_TRUE(thread.Join(5000));
  EXPECT_EQ(handled, 2000);
}

// The test's own thread has no queue, so the call returns at once instead of waiting for a message
// that cannot come.
TEST(MessageThreadTest, GetMessageWithoutQueueFails) {
  MSG msg{};
  EXPECT_EQ(GetMessage(&msg), FALSE);
}

TEST(MessageThreadTest, PostingWhileTheProcessExitsIsSafe) {
  EXPECT_TRUE(testing::ExitsCleanly([] {
    static auto* thread = new MessageThread;  // still running when the process ends
    if (!thread->Start([](const MSG&) {})) std::exit(1);
    for (int t = 0; t < 2; ++t) {
      // The id is copied into each poster, which then needs nothing from the enclosing function
      // after it returns.
      std::thread([id = thread->ThreadId()] {
        while (true) PostThreadMessage(id, kStart, 0, 0);
      }).detach();
    }
    // Gives the posters time to be in full swing when the body returns.
    Sleep(20);
  }));
}

}  // namespace
}  // namespace platform
