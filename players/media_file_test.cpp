#include "players/media_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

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

TEST_F(MediaFileTest, APlainMp4FileHasNoHeaderToSkip) {
  std::ifstream in(path_, std::ios::binary);
  const std::string marked((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(marked.size(), static_cast<std::size_t>(kStreamHeaderBytes));
  const std::string plain = marked.substr(kStreamHeaderBytes);
  ASSERT_EQ(plain.substr(4, 4), "ftyp");
  folder_.Write("plain.mp4", plain);
  MediaFile file;
  ASSERT_TRUE(file.Open(folder_.Sub("plain.mp4"), kStreamHeaderBytes));
  EXPECT_EQ(file.DurationMs(), 2000);
  DecodedFrame frame;
  int count = 0;
  while (file.NextFrame(frame)) ++count;
  EXPECT_EQ(count, 50);
  ASSERT_TRUE(file.SeekTo(1500, frame));
  EXPECT_EQ(frame.ptsMs, 1520);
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

// A concatenation after the header names other files; playing it would read
// them on the user's behalf.
TEST_F(MediaFileTest, ARecordingThatNamesOtherFilesIsRefused) {
  std::ifstream in(path_, std::ios::binary);
  const std::string recording{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  folder_.Write("plain.mp4", recording.substr(static_cast<std::size_t>(kStreamHeaderBytes)));
  const std::string header = "IMKH" + std::string(kStreamHeaderBytes - 4, '\0');
  folder_.Write("concat.mp4", header + "ffconcat version 1.0\nfile plain.mp4\n");
  // The concatenation names its file relative to the working folder.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder_.Path());
  MediaFile file;
  EXPECT_FALSE(file.Open(folder_.Sub("concat.mp4"), kStreamHeaderBytes));
  std::filesystem::current_path(before);
  EXPECT_TRUE(file.Open(path_, kStreamHeaderBytes));
}

TEST_F(MediaFileTest, ANamedPipeIsRefusedWithoutWaitingForAWriter) {
  const std::string pipe = folder_.Sub("pipe-1.mp4");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  MediaFile file;
  auto opened = std::async(std::launch::async, [&] { return file.Open(pipe, kStreamHeaderBytes); });
  if (opened.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
    // Let the blocked open go before failing.
    const int writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
    ADD_FAILURE() << "opening a named pipe waited for a writer";
  }
  EXPECT_FALSE(opened.get());
}

}  // namespace
}  // namespace players
