/*
 * Checks how MediaFile opens recordings, decodes and converts their frames, seeks, and refuses
 * input it must not read. The fixture writes a default recording of 50 frames, 40 ms apart and 160
 * by 120 pixels, red for the first 25 and blue after them, so a frame's centre colour tells which
 * half it came from. Tests that need another container, codec, size or content write further files
 * into the same test folder. Several open a good file with the object that has just refused a bad
 * one, so a failed Open must leave nothing behind that stops the next.
 */
#include "players/media_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

#include "platform/testing/test_folder.h"
#include "players/player_api.h"
#include "players/testing/test_recording.h"

namespace players {
namespace {

// Red, green and blue channels of the frame's centre pixel.
struct Rgb {
  int r, g, b;
};
// Finds the pixel through the stride, since rows may be padded: at 160 by 120 it lies 60 strides
// plus 320 bytes into the buffer. The pixel is a native-order 32-bit value, so it is copied into
// an integer and split by shifts, which works on either byte order and needs no alignment.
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
    // ASSERT rather than EXPECT, because GoogleTest skips the test body after a fatal failure in
    // SetUp, and without the recording the body would report misleading errors.
    ASSERT_TRUE(testing::WriteRecording(path_, testing::PlayCtrlMark()));
  }
  platform::testing::TestFolder folder_;
  std::string path_;
};

TEST_F(MediaFileTest, DecodesEveryFrameAfterTheHeader) {
  MediaFile file;
  ASSERT_TRUE(file.Open(path_, kStreamHeaderBytes));
  EXPECT_EQ(file.DurationMs(), 2000);
  EXPECT_EQ(file.FrameIntervalMs(), 40);
  DecodedFrame frame;
  int count = 0;
  // Starts below zero so that the first frame, at 0 ms, passes the strictly increasing check too.
  std::int64_t lastPts = -1;
  while (file.NextFrame(frame)) {
    EXPECT_EQ(frame.width, 160);
    EXPECT_EQ(frame.height, 120);
    EXPECT_GT(frame.ptsMs, lastPts);
    lastPts = frame.ptsMs;
    const Rgb c = Centre(frame);
    // The colour changes at frame 25, which is 1000 ms. The limits of 200 and 60 leave room for
    // what lossy coding and colour conversion do to pure red and blue.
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
  // The last frame starts at 1960 ms, one interval before the 2000 ms duration, which includes the
  // time that frame stays on screen.
  EXPECT_EQ(lastPts, 49 * 40);
}

TEST_F(MediaFileTest, SeekLandsOnTheFrameAtThatTime) {
  MediaFile file;
  ASSERT_TRUE(file.Open(path_, kStreamHeaderBytes));
  DecodedFrame frame;
  ASSERT_TRUE(file.SeekTo(1500, frame));
  EXPECT_EQ(frame.ptsMs, 1520);  // 38th frame: the first at or after 1500 ms
  EXPECT_GT(Centre(frame).b, 200);
  // Going back after a forward seek needs the decoder to start again from earlier data, so a frame
  // left over from 1520 ms would show here as a wrong time and a blue centre.
  ASSERT_TRUE(file.SeekTo(0, frame));
  EXPECT_EQ(frame.ptsMs, 0);
  EXPECT_GT(Centre(frame).r, 200);
  // Past the 2000 ms of the recording no frame follows, which is a failure and not a clamp to the
  // last frame.
  EXPECT_FALSE(file.SeekTo(5000, frame));
}

TEST_F(MediaFileTest, APlainMp4FileHasNoHeaderToSkip) {
  std::ifstream in(path_, std::ios::binary);
  const std::string marked((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(marked.size(), static_cast<std::size_t>(kStreamHeaderBytes));
  const std::string plain = marked.substr(kStreamHeaderBytes);
  // An ISO media file begins with a four-byte box size and then the box type, so the type is at
  // bytes 4 to 7. This proves that the cut was made exactly at the start of the stream.
  ASSERT_EQ(plain.substr(4, 4), "ftyp");
  folder_.Write("plain.mp4", plain);
  MediaFile file;
  // The header size is still passed, as a caller that cannot tell the two kinds apart would do.
  // Open has to notice the ftyp box at byte 0 and not skip 64 bytes.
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
  // At 4004 bytes this one has data after the 64-byte header, but no container mark in it; the
  // next one ends inside the header.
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
  // Four bytes of mark and 60 zeros fill the 64-byte header, so the script begins exactly where
  // the stream is expected.
  const std::string header = "IMKH" + std::string(kStreamHeaderBytes - 4, '\0');
  folder_.Write("concat.mp4", header + "ffconcat version 1.0\nfile plain.mp4\n");
  // The concatenation names its file relative to the working folder.
  const std::filesystem::path before = std::filesystem::current_path();
  // The working folder belongs to the whole process. The check below is an EXPECT because a
  // failing ASSERT would return before the folder is put back, and later tests would run in the
  // wrong place.
  std::filesystem::current_path(folder_.Path());
  MediaFile file;
  EXPECT_FALSE(file.Open(folder_.Sub("concat.mp4"), kStreamHeaderBytes));
  std::filesystem::current_path(before);
  EXPECT_TRUE(file.Open(path_, kStreamHeaderBytes));
}

// What recorders write plays; any other container or codec is refused
// before a demuxer or decoder of its own reads the file.
TEST_F(MediaFileTest, OnlyTheContainersAndCodecsOfRecordingsAreRead) {
  // Rows that fail differ from a playing row in one respect: avi and nut carry an accepted codec
  // in a refused container, while mpeg2video and ffv1 sit in accepted containers. Both checks are
  // therefore tested apart.
  struct Case {
    const char* container;
    const char* codec;
    bool plays;
  } cases[] = {
      {"mp4", "mpeg4", true},       {"mov", "mpeg4", true},      {"matroska", "mpeg4", true},
      {"mpegts", "mpeg4", true},    {"avi", "mpeg4", false},     {"nut", "mpeg4", false},
      {"mp4", "mpeg2video", false}, {"matroska", "ffv1", false}, {"mpegts", "mpeg2video", false},
      {"mpeg", "mpeg4", true},
  };
  for (const Case& c : cases) {
    // The extension is the same for every case, so it gives no hint of the container.
    const std::string path = folder_.Sub(std::string(c.container) + "-" + c.codec + ".rec");
    ASSERT_TRUE(testing::WriteRecording(path, testing::PlayCtrlMark(),
                                        {.frames = 5, .container = c.container, .codec = c.codec}))
        << c.container << " " << c.codec;
    MediaFile file;
    EXPECT_EQ(file.Open(path, kStreamHeaderBytes), c.plays) << c.container << " " << c.codec;
    DecodedFrame frame;
    // Also covers NextFrame on an object whose Open failed: it must return false and not touch a
    // decoder that was never set up.
    EXPECT_EQ(file.NextFrame(frame), c.plays) << c.container << " " << c.codec;
  }
}

// The scaler stores whole blocks of pixels, past a row's end when the
// width is not a multiple of its block: a frame's rows leave room for
// that, and nothing after its pixels is written (the vector's spare
// capacity stands for the heap memory that follows them).
TEST_F(MediaFileTest, APictureOfAnyWidthIsConvertedWithinItsPixels) {
  constexpr std::size_t kAfter = 256;
  constexpr std::uint8_t kUntouched = 0xAB;
  // Even widths from 2 to 64 run through the remainders a block-wise store can leave; 410 and 1998
  // do the same for longer rows.
  std::vector<int> widths = {410, 1998};
  for (int width = 2; width <= 64; width += 2) widths.push_back(width);
  for (const int width : widths) {
    const std::string path = folder_.Sub("w" + std::to_string(width) + ".mp4");
    ASSERT_TRUE(testing::WriteRecording(path, testing::PlayCtrlMark(),
                                        {.width = width, .height = 10, .frames = 2}));
    MediaFile file;
    ASSERT_TRUE(file.Open(path, kStreamHeaderBytes)) << width;
    DecodedFrame frame;
    // Fills room for 10 rows of the widest allowed picture, 327,680 bytes, plus the 256 watched
    // ones. Clearing keeps the capacity, so the conversion can size its pixels without a new
    // allocation that would lose the marker bytes.
    frame.pixels.assign(std::size_t{8192} * 10 * 4 + kAfter, kUntouched);
    frame.pixels.clear();
    ASSERT_TRUE(file.NextFrame(frame)) << width;
    EXPECT_EQ(frame.width, width);
    EXPECT_GE(frame.stride, width * 4);
    ASSERT_EQ(frame.pixels.size(), static_cast<std::size_t>(frame.stride) * frame.height);
    // Makes sure the watched range still lies inside the vector's allocation before it is read.
    ASSERT_GE(frame.pixels.capacity(), frame.pixels.size() + kAfter);
    const std::uint8_t* after = frame.pixels.data() + frame.pixels.size();
    EXPECT_EQ(std::count(after, after + kAfter, kUntouched), static_cast<long>(kAfter)) << width;
    EXPECT_GT(Centre(frame).r, 200) << width;
  }
}

// A picture above the cap is refused from what the file declares, before
// any frame of it is decoded or converted.
TEST_F(MediaFileTest, APictureAboveTheCapIsRefused) {
  // Both sides are below 8192, but 8000 * 4400 is 35,200,000 pixels, above the cap of 33,177,600,
  // so it is the area limit that refuses this one.
  const std::string big = folder_.Sub("big.mp4");
  ASSERT_TRUE(
      testing::WriteRecording(big, testing::PlayCtrlMark(),
                              {.width = 8000, .height = 4400, .frames = 1, .colours = {0x808080}}));
  MediaFile file;
  EXPECT_FALSE(file.Open(big, kStreamHeaderBytes));
  // The counterpart: a wide picture of 65,536 pixels is within both caps and must open.
  const std::string wide = folder_.Sub("wide.mp4");
  ASSERT_TRUE(testing::WriteRecording(wide, testing::PlayCtrlMark(),
                                      {.width = 4096, .height = 16, .frames = 1}));
  EXPECT_TRUE(file.Open(wide, kStreamHeaderBytes));
}

// A transport stream may change its picture on the way: a large picture
// after small ones is refused by the decoder before it allocates a frame.
TEST_F(MediaFileTest, APictureAboveTheCapLaterInTheStreamIsNotDecoded) {
  const std::string small = folder_.Sub("small.ts");
  const std::string big = folder_.Sub("big.ts");
  ASSERT_TRUE(
      testing::WriteRecording(small, testing::PlayCtrlMark(),
                              {.width = 32, .height = 24, .frames = 5, .container = "mpegts"}));
  ASSERT_TRUE(testing::WriteRecording(
      big, testing::PlayCtrlMark(),
      {.width = 8000, .height = 4400, .frames = 2, .colours = {0x808080}, .container = "mpegts"}));
  const auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  };
  // The second recording loses its 64-byte header, so its transport stream follows the first one
  // directly and the demuxer reads both as one stream.
  folder_.Write("changing.ts",
                read(small) + read(big).substr(static_cast<std::size_t>(kStreamHeaderBytes)));
  MediaFile file;
  ASSERT_TRUE(file.Open(folder_.Sub("changing.ts"), kStreamHeaderBytes));
  DecodedFrame frame;
  int frames = 0;
  while (file.NextFrame(frame)) {
    EXPECT_EQ(frame.width, 32);
    ++frames;
  }
  // The 5 small frames come out and neither of the 2 large ones does; Open could not refuse the
  // file, as the stream starts with a 32 by 24 picture.
  EXPECT_EQ(frames, 5);
}

TEST_F(MediaFileTest, ANamedPipeIsRefusedWithoutWaitingForAWriter) {
  const std::string pipe = folder_.Sub("pipe-1.mp4");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  MediaFile file;
  // A plain read-only open of a pipe blocks until a writer comes, so it runs on another thread
  // where the test can limit the wait. The lambda's references stay valid because the future is
  // declared after the file and the path, and its destructor waits for the thread.
  auto opened = std::async(std::launch::async, [&] { return file.Open(pipe, kStreamHeaderBytes); });
  if (opened.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
    // Let the blocked open go before failing.
    const int writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    // With O_NONBLOCK, opening for writing fails at once when nobody has the pipe open for
    // reading, so the rescue cannot hang itself and may have nothing to close.
    if (writer >= 0) close(writer);
    ADD_FAILURE() << "opening a named pipe waited for a writer";
  }
  EXPECT_FALSE(opened.get());
}

}  // namespace
}  // namespace players
