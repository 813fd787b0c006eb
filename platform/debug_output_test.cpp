/*
 * Checks that debug text reaches standard error unchanged, that an attached capture sees the same
 * pieces until it is detached, and that pieces from several threads do not mix. The capture is
 * process-wide and refers to locals of the test, so each test that attaches one detaches it before
 * it ends.
 */
#include "platform/debug_output.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/sync.h"

namespace platform {
namespace {

TEST(DebugOutputTest, StandardErrorGetsTheTextAsGiven) {
  testing::internal::CaptureStderr();
  OutputDebugString("|t|INFO: [] :");
  OutputDebugString("first");
  OutputDebugString("\r\n");
  OutputDebugString("second\n");
  // Four calls give two lines: only the line ends passed in appear.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "|t|INFO: [] :first\r\nsecond\n");
}

TEST(DebugOutputTest, CaptureSeesTextAsGivenUntilDetached) {
  std::vector<std::string> seen;
  SetDebugOutputCapture([&](const std::string& text) { seen.push_back(text); });
  OutputDebugString("one");
  OutputDebugString("two\n");
  SetDebugOutputCapture({});
  OutputDebugString("three");
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "two\n"}));
}

TEST(DebugOutputTest, LinesFromManyThreadsStayWhole) {
  platform::Mutex mutex;
  std::vector<std::string> seen;
  SetDebugOutputCapture([&](const std::string& text) {
    platform::LockGuard lock(mutex);
    seen.push_back(text);
  });
  testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  threads.reserve(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 100; ++i)
        OutputDebugString(std::string(40, static_cast<char>('a' + t)) + "\n");
    });
  }
  // The writers must be finished before standard error is collected and seen is read without its
  // lock.
  for (std::thread& t : threads) t.join();
  std::string err = testing::internal::GetCapturedStderr();
  SetDebugOutputCapture({});
  EXPECT_EQ(seen.size(), 400u);
  // Each piece stays whole on standard error.
  std::size_t start = 0;
  int lines = 0;
  while (start < err.size()) {
    std::size_t end = err.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    std::string line = err.substr(start, end - start);
    // Each thread repeats one letter 40 times, so a mixed line would differ from 40 copies of its
    // first letter.
    EXPECT_EQ(line, std::string(40, line[0]));
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, 400);
}

}  // namespace
}  // namespace platform
