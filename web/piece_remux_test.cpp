// Pieces remuxed for the browser: the answer is an MP4 that FFmpeg reads
// with every frame of the piece, also when the piece breaks part way.
#include "web/piece_remux.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/test_folder.h"
#include "players/player_api.h"
#include "players/testing/test_recording.h"
#include "web/testing/simulated_piece.h"

namespace web {
namespace {

constexpr int kPieceSeconds = 20;

// Each case goes through a full round: bytes to a file, chunks from Next to a second file, and
// that file read back. The checks are on codec and frame count, not on exact bytes, so they hold
// however the muxer lays out its fragments.
TEST(PieceRemux, AnswersAnMp4WithEveryFrameOfThePiece) {
  platform::testing::TestFolder folder;
  const std::string simulated = testing::SimulatedPiece(kPieceSeconds);
  // Makes sure that there is something behind the stream header before the cases rely on it.
  ASSERT_GT(simulated.size(), static_cast<std::size_t>(players::kStreamHeaderBytes));
  const std::string recording = folder.Sub("recording.mp4");
  players::testing::RecordingParams params;
  // The MPEG-4 case below expects exactly this many frames, so the two numbers must change
  // together.
  params.frames = 30;
  ASSERT_TRUE(players::testing::WriteRecording(recording, "IMKH", params));
  std::ifstream in(recording, std::ios::binary);
  const std::string recorded((std::istreambuf_iterator<char>(in)), {});

  const int simulatedFrames = kPieceSeconds * recorder_sim::kVideoFramesPerSecond;
  const struct {
    const char* what;
    std::string bytes;
    AVCodecID codec;
    // A range, because the cut stream has no exact count: at least 2 frames must survive, and at
    // least 2 must be missing to show that the cut took effect. Whole pieces set both ends to the
    // same number.
    int minFrames, maxFrames;
  } cases[] = {
      {"H.264 in a transport stream", simulated, AV_CODEC_ID_H264, simulatedFrames,
       simulatedFrames},
      {"MPEG-4 video in MP4", recorded, AV_CODEC_ID_MPEG4, 30, 30},
      // Cut in the middle of a packet: what came before still plays.
      {"a transport stream cut short", simulated.substr(0, simulated.size() / 2 + 77),
       AV_CODEC_ID_H264, 2, simulatedFrames - 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string piece = folder.Sub("piece.mp4");
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // Open reads it.
    std::ofstream(piece, std::ios::binary | std::ios::trunc) << c.bytes;
    PieceRemux remux;
    ASSERT_TRUE(remux.Open(piece));
    const std::string answer = folder.Sub("answer.mp4");
    std::ofstream out(answer, std::ios::binary | std::ios::trunc);
    for (std::string chunk = remux.Next(); !chunk.empty(); chunk = remux.Next()) {
      // Next returns everything pending, which may be more than one fragment, so the limit is 2
      // MiB although fragments are cut at 1 MiB.
      EXPECT_LE(chunk.size(), static_cast<std::size_t>(2 * kMaxFragmentBytes));
      out << chunk;
    }
    // Without closing, the last bytes could still be in the stream's buffer when the answer is
    // read back.
    out.close();
    // Asking again after the end must stay empty and not start another copy.
    EXPECT_TRUE(remux.Next().empty());
    const auto mp4 = testing::ReadMp4(answer);
    ASSERT_TRUE(mp4);
    EXPECT_NE(mp4->formatName.find("mp4"), std::string::npos) << mp4->formatName;
    EXPECT_EQ(mp4->codec, c.codec);
    EXPECT_GE(mp4->frames, c.minFrames);
    EXPECT_LE(mp4->frames, c.maxFrames);
  }
}

// The refusal has to come from Open, because the play route decides on its status code there,
// before any byte is sent.
TEST(PieceRemux, RefusesAPieceWithoutVideo) {
  platform::testing::TestFolder folder;
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a mark and filler", "DAHUA" + std::string(4000, 'x')},
      {"the stream header alone", std::string(64, '\0')},
      {"nothing", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string piece = folder.Sub("piece.mp4");
    // For the empty case this still creates a file, which differs from the missing file tried at
    // the end.
    std::ofstream(piece, std::ios::binary | std::ios::trunc) << c.bytes;
    PieceRemux remux;
    EXPECT_FALSE(remux.Open(piece));
  }
  PieceRemux missing;
  EXPECT_FALSE(missing.Open(folder.Sub("no such piece.mp4")));
}

}  // namespace
}  // namespace web
