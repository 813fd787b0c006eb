/*
 * Drives the process-wide registry through its public functions, with a sink that counts the
 * frames it gets. The first test walks one handle on a single thread through no sink, first sink,
 * replacement, null and unregistering. The second runs two drawing threads against an unregister,
 * to show that a sink on the stack may be destroyed once that call has returned.
 */
#include "platform/frame_sink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace platform {
namespace {

// Copies what it is given, as a real sink must, and notes late frames.
class CopyingSink : public FrameSink {
 public:
  void DrawFrame(const VideoFrame& frame) override {
    // Recorded here and checked after the join, since this runs on a player thread.
    if (gone) late = true;
    width = frame.width;
    firstPixel = frame.pixels[0];
    ++frames;
  }
  std::atomic<bool> gone{false};
  std::atomic<bool> late{false};
  std::atomic<int> frames{0};
  int width = 0;
  std::uint8_t firstPixel = 0;
};

constexpr HWND kWindow = 0x7F001;

TEST(FrameSinkTest, FramesReachTheWindowsSinkUntilItLeaves) {
  // Four bytes a pixel, 2 by 2: 16 bytes, in rows of stride 8.
  std::vector<std::uint8_t> pixels(std::size_t{4} * 2 * 2, 0x5A);
  const VideoFrame frame{2, 2, 8, pixels.data()};
  CopyingSink first;
  CopyingSink second;
  EXPECT_FALSE(DrawFrame(kWindow, frame));

  RegisterFrameSink(kWindow, &first);
  EXPECT_TRUE(DrawFrame(kWindow, frame));
  EXPECT_EQ(first.frames, 1);
  EXPECT_EQ(first.width, 2);
  EXPECT_EQ(first.firstPixel, 0x5A);
  EXPECT_FALSE(DrawFrame(kWindow + 1, frame));

  RegisterFrameSink(kWindow, &second);  // replaces the first
  EXPECT_TRUE(DrawFrame(kWindow, frame));
  EXPECT_EQ(first.frames, 1);
  EXPECT_EQ(second.frames, 1);

  RegisterFrameSink(kWindow, nullptr);  // no sink: nothing to draw into
  EXPECT_FALSE(DrawFrame(kWindow, frame));

  RegisterFrameSink(kWindow, &second);
  UnregisterFrameSink(kWindow);
  EXPECT_FALSE(DrawFrame(kWindow, frame));
  EXPECT_EQ(second.frames, 1);
}

TEST(FrameSinkTest, NoFrameAfterUnregisterReturns) {
  std::vector<std::uint8_t> pixels(4, 1);
  const VideoFrame frame{1, 1, 4, pixels.data()};
  for (int round = 0; round < 20; ++round) {
    CopyingSink sink;
    RegisterFrameSink(kWindow, &sink);
    std::atomic<bool> started{false};
    std::vector<std::thread> players;
    players.reserve(2);
    for (int t = 0; t < 2; ++t) {
      players.emplace_back([&] {
        for (int i = 0; i < 300; ++i) {
          DrawFrame(kWindow, frame);
          // Set only after a DrawFrame has returned, and the sink was registered before the
          // threads began, so at least one frame has been counted by then.
          started = true;
        }
      });
    }
    while (!started) std::this_thread::yield();
    // Takes the lock that DrawFrame holds while it calls the sink, so a frame in progress ends
    // before this returns.
    UnregisterFrameSink(kWindow);
    sink.gone = true;
    // The threads use started by reference, so they must end before the round does.
    for (std::thread& t : players) t.join();
    EXPECT_FALSE(sink.late);
    EXPECT_GT(sink.frames, 0);
  }
}

}  // namespace
}  // namespace platform
