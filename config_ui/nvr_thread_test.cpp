#include "config_ui/nvr_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/debug_output.h"
#include "platform/files.h"
#include "platform/sync.h"

namespace config_ui {
namespace {

// Runs until asked to stop, or throws at once.
class Worker : public NVRThread {
 public:
  explicit Worker(bool throws) : throws_(throws) {}
  ~Worker() override { Stop(); }
  std::atomic<int> runs{0};

 protected:
  void Run() override {
    ++runs;
    if (throws_) throw std::runtime_error("query failed");
    while (!IsStopRequested()) platform::Sleep(1);
  }

 private:
  bool throws_;
};

class TraceCapture {
 public:
  TraceCapture() {
    platform::SetDebugOutputCapture([this](const std::string& text) {
      platform::LockGuard lock(mutex_);
      lines_.push_back(text);
    });
  }
  ~TraceCapture() { platform::SetDebugOutputCapture(nullptr); }
  std::vector<std::string> Lines() {
    platform::LockGuard lock(mutex_);
    return lines_;
  }

 private:
  platform::Mutex mutex_;
  std::vector<std::string> lines_ GUARDED_BY(mutex_);
};

TEST(NVRThread, OneThreadAtATimeUntilStopJoinsIt) {
  Worker worker(/*throws=*/false);
  EXPECT_FALSE(worker.IsRunning());
  ASSERT_TRUE(worker.Start());
  EXPECT_TRUE(worker.IsRunning());
  EXPECT_TRUE(worker.Start());  // a thread exists: nothing new
  worker.Stop();
  EXPECT_FALSE(worker.IsRunning());
  EXPECT_EQ(worker.runs.load(), 1);
  // Stop without a thread only records the request; Start clears it.
  worker.Stop();
  ASSERT_TRUE(worker.Start());
  EXPECT_FALSE(worker.IsStopRequested());
  worker.Stop();
  EXPECT_EQ(worker.runs.load(), 2);
}

TEST(NVRThread, ABodyThatThrowsIsTracedAndEndsTheThread) {
  TraceCapture trace;
  Worker worker(/*throws=*/true);
  ASSERT_TRUE(worker.Start());
  worker.Stop();  // returns: the exit event was signalled
  EXPECT_FALSE(worker.IsRunning());
  bool traced = false;
  for (const std::string& line : trace.Lines()) {
    traced |= line.find("NVRThread::StreamFun happened error= ") != std::string::npos;
  }
  EXPECT_TRUE(traced);
  // The holder can run again afterwards.
  ASSERT_TRUE(worker.Start());
  worker.Stop();
  EXPECT_EQ(worker.runs.load(), 2);
}

}  // namespace
}  // namespace config_ui
