// Pieces of a simulated recorder's video, cut as its playbacks cut them,
// play from their first frame with the length of the piece.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/civil_time.h"
#include "platform/testing/test_folder.h"
#include "players/media_file.h"
#include "players/player_api.h"
#include "simulators/recorder_sim/content.h"

namespace players {
namespace {

constexpr std::int64_t kKeyIntervalMs =
    1000LL * recorder_sim::kVideoKeyFrameInterval / recorder_sim::kVideoFramesPerSecond;
constexpr std::int64_t kFrameMs = 1000 / recorder_sim::kVideoFramesPerSecond;

recorder_sim::RecordFile TenMinutes() {
  const auto start = platform::CivilFromSeconds(platform::DaysFromCivil(2026, 12, 17) * 86400 +
                                                std::int64_t{8} * 3600);
  const auto end = platform::CivilFromSeconds(platform::CivilSeconds(start) + 600);
  return recorder_sim::MakeVideoFile("Front gate", 2, 3, start, end, "IMKH");
}

TEST(SimulatedPiece, EveryCutPlaysFromItsFirstKeyFrameToItsEnd) {
  const recorder_sim::RecordFile file = TenMinutes();
  const struct {
    std::int64_t s, e;
  } cases[] = {
      {0, 600},    // the whole file
      {0, 60},     // its beginning
      {95, 185},   // starting between key frames
      {301, 600},  // up to the file's end
      {599, 600},  // its last second
      {420, 421},  // one second in the middle
  };
  platform::testing::TestFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "[" << c.s << ", " << c.e << "]");
    const auto bytes = recorder_sim::ExpectedPlaybackBytes(file, c.s, c.e);
    ASSERT_TRUE(bytes);
    ASSERT_GT(bytes->size(), static_cast<std::size_t>(kStreamHeaderBytes));
    EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 4), "IMKH");
    const std::string path = folder.Sub("piece.bin");
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes->data()),
               static_cast<std::streamsize>(bytes->size()));

    MediaFile media;
    ASSERT_TRUE(media.Open(path, kStreamHeaderBytes));
    const std::int64_t wantMs = (c.e - c.s) * 1000;
    EXPECT_GE(media.DurationMs(), wantMs);
    EXPECT_LE(media.DurationMs(), wantMs + kKeyIntervalMs);
    DecodedFrame frame;
    ASSERT_TRUE(media.NextFrame(frame));
    EXPECT_EQ(frame.ptsMs, 0);
    EXPECT_EQ(frame.width, recorder_sim::kVideoWidth);
    int frames = 1;
    std::int64_t lastMs = 0;
    while (media.NextFrame(frame)) {
      EXPECT_EQ(frame.ptsMs, lastMs + kFrameMs);
      lastMs = frame.ptsMs;
      ++frames;
    }
    const std::int64_t keyMs = c.s * 1000 / kKeyIntervalMs * kKeyIntervalMs;
    EXPECT_EQ(frames, (c.e * 1000 - keyMs) / kFrameMs);
    EXPECT_EQ(lastMs + kFrameMs, media.DurationMs());
    // Seeking within the piece lands on the frame asked for.
    ASSERT_TRUE(media.SeekTo(media.DurationMs() / 2 / kFrameMs * kFrameMs, frame));
    EXPECT_EQ(frame.ptsMs, media.DurationMs() / 2 / kFrameMs * kFrameMs);
  }
}

TEST(SimulatedPiece, AreTheSameBytesEveryTime) {
  const recorder_sim::RecordFile file = TenMinutes();
  const auto piece = recorder_sim::PlaybackPieceFor(file, 95, 185);
  ASSERT_TRUE(piece);
  EXPECT_EQ(piece->headerBytes, 64u);
  // The piece begins on a transport packet: at the tables before a key frame.
  const auto video = recorder_sim::EncodedVideoFor(*file.content.video);
  ASSERT_TRUE(video);
  EXPECT_EQ((piece->body.begin - 64) % 188, 0u);
  EXPECT_EQ(video->bytes[piece->body.begin], 0x47);
  // A second encoding of the same recording (not the cached one) gives the
  // same bytes: what a test expects is what the recorder streams.
  const auto again = recorder_sim::EncodeVideo(*file.content.video);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->bytes, video->bytes);
  EXPECT_EQ(again->frameOffsets, video->frameOffsets);
  EXPECT_TRUE(recorder_sim::PlaybackPieceFor(file, 200, 100)->Size() == 0);
}

// A second process finds the recording that the first one encoded in the
// cache folder, and one whose cache file is cut short encodes it again.
TEST(SimulatedPiece, AreEncodedOnceForAllProcessesOfACacheFolder) {
  platform::testing::TestFolder folder;
  recorder_sim::SetVideoCacheFolder(folder.Path());
  auto file = TenMinutes();
  file.content.video->recorder = "Cached";
  const auto fresh = recorder_sim::EncodeVideo(*file.content.video);
  ASSERT_TRUE(fresh);
  const auto inChild = [&] {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) _exit(recorder_sim::EncodedVideoFor(*file.content.video) ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  ASSERT_TRUE(inChild());
  std::vector<std::filesystem::path> stored;
  for (const auto& e : std::filesystem::directory_iterator(folder.Path())) stored.push_back(e);
  ASSERT_EQ(stored.size(), 1u);
  // Marked, so that what is read from the folder tells itself apart.
  const auto size = std::filesystem::file_size(stored[0]);
  {
    std::fstream f(stored[0], std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(size - 1));
    f.put(static_cast<char>(fresh->bytes.back() ^ 0xFF));
  }
  const auto loaded = recorder_sim::EncodedVideoFor(*file.content.video);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->frameOffsets, fresh->frameOffsets);
  EXPECT_NE(loaded->bytes.back(), fresh->bytes.back());

  // Cut short: encoded again, with the right bytes.
  file.content.video->recorder = "Cut";
  ASSERT_TRUE(inChild());
  for (const auto& e : std::filesystem::directory_iterator(folder.Path())) {
    if (e.path() != stored[0]) std::filesystem::resize_file(e.path(), 1000);
  }
  const auto again = recorder_sim::EncodedVideoFor(*file.content.video);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->bytes, recorder_sim::EncodeVideo(*file.content.video)->bytes);
  recorder_sim::SetVideoCacheFolder("");
}

}  // namespace
}  // namespace players
