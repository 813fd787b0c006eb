#include "players/media_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/test_folder.h"
#include "players/player_api.h"
#include "players/test_recording.h"

namespace players {
namespace {

// Red, green and blue channels of the frame's centre pixel.
struct Rgb {
  int r, g, b;
};
Rgb Centre(const DecodedFrame& frame) {
  const std::size_t at = static_cast<std::size_t>(frame.height / 2) * frame.stride +
                         static_cast<std::size_t>(frame.width / 2) * 4;
  std::uint32_t pixel;
  std::memcpy(&pixel, frame.pixels.data() + at, 4);
  return {static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
          static_cast<int>(pixel & 0xFF)};
}

class MediaFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = folder_.Sub("rec.mp4");
    ASSERT_TRUE(test::WriteRecording(path_, test::PlayCtrlMark()));
  }
  platform::TestFolder folder_;
  std::string path_;
};

TEST_F(MediaFileTest, DecodesEveryFrameAfterTheHeader) {
  MediaFile file;
  ASSERT_TRUE(file.Open(path_, kStreamHeaderBytes));
  EXPECT_EQ(file.DurationMs(), 2000);
  EXPECT_EQ(file.FrameIntervalMs(), 40);
  DecodedFrame frame;
  int count = 0;
  std::int64_t lastPts = -1;
  while (file.NextFrame(frame)) {
    EXPECT_EQ(frame.width, 160);
    EXPECT_EQ(frame.height, 120);
    EXPECT_GT(frame.ptsMs, lastPts);
    lastPts = frame.ptsMs;
    const Rgb c = Centre(frame);
    if (count < 25) {
      EXPECT_GT(c.r, 200) << count;
      EXPECT_LT(c.b, 60) << count;
    } else {
      EXPECT_LT(c.r, 60) << count;
      EXPECT_GT(c.b, 200) << count;
    }
    ++count;
  }
  EXPECT_EQ(count, 50);
  EXPECT_EQ(lastPts, 49 * 40);
}

TEST_F(MediaFileTest, SeekLandsOnTheFrameAtThatTime) {
  MediaFile file;
  ASSERT_TRUE(file.Open(path_, kStreamHeaderBytes));
  DecodedFrame frame;
  ASSERT_TRUE(file.SeekTo(1500, frame));
  EXPECT_EQ(frame.ptsMs, 1520);  // 38th frame: the first at or after 1500 ms
  EXPECT_GT(Centre(frame).b, 200);
  ASSERT_TRUE(file.SeekTo(0, frame));
  EXPECT_EQ(frame.ptsMs, 0);
  EXPECT_GT(Centre(frame).r, 200);
  EXPECT_FALSE(file.SeekTo(5000, frame));
}

TEST_F(MediaFileTest, RefusesWhatIsNoStream) {
  folder_.Write("junk.mp4", "IMKH" + std::string(4000, 'x'));
  folder_.Write("short.mp4", "IMKH");
  MediaFile file;
  EXPECT_FALSE(file.Open(folder_.Sub("junk.mp4"), kStreamHeaderBytes));
  EXPECT_FALSE(file.Open(folder_.Sub("short.mp4"), kStreamHeaderBytes));
  EXPECT_FALSE(file.Open(folder_.Sub("missing.mp4"), kStreamHeaderBytes));
  EXPECT_FALSE(file.IsOpen());
}

}  // namespace
}  // namespace players
