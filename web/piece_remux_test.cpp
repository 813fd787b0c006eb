// Pieces remuxed for the browser: the answer is an MP4 that FFmpeg reads
// with every frame of the piece, also when the piece breaks part way.
#include "web/piece_remux.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/civil_time.h"
#include "platform/testing/test_folder.h"
#include "players/player_api.h"
#include "players/testing/test_recording.h"
#include "simulators/recorder_sim/content.h"

namespace web {
namespace {

constexpr int kPieceSeconds = 20;

// The bytes a simulated recorder streams for the first seconds of a
// recording: the stream header, then H.264 in a transport stream.
std::string SimulatedPiece() {
  const auto start = platform::CivilFromSeconds(platform::DaysFromCivil(2027, 1, 1) * 86400 +
                                                std::int64_t{8} * 3600);
  const auto end = platform::CivilFromSeconds(platform::CivilSeconds(start) + 60);
  const auto file = recorder_sim::MakeVideoFile("Gate", 1, 2, start, end, "DAHUA");
  const auto bytes = recorder_sim::ExpectedPlaybackBytes(file, 0, kPieceSeconds);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

struct Mp4 {
  std::string formatName;
  AVCodecID codec = AV_CODEC_ID_NONE;
  int frames = 0;
};

// What FFmpeg finds in the answer written to a file.
std::optional<Mp4> ReadAnswer(const std::string& path) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return std::nullopt;
  std::optional<Mp4> found;
  if (avformat_find_stream_info(format, nullptr) >= 0 && format->nb_streams == 1) {
    found = Mp4{format->iformat->name, format->streams[0]->codecpar->codec_id, 0};
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
      ++found->frames;
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
  }
  avformat_close_input(&format);
  return found;
}

TEST(PieceRemux, AnswersAnMp4WithEveryFrameOfThePiece) {
  platform::testing::TestFolder folder;
  const std::string simulated = SimulatedPiece();
  ASSERT_GT(simulated.size(), static_cast<std::size_t>(players::kStreamHeaderBytes));
  const std::string recording = folder.Sub("recording.mp4");
  players::testing::RecordingParams params;
  params.frames = 30;
  ASSERT_TRUE(players::testing::WriteRecording(recording, "IMKH", params));
  std::ifstream in(recording, std::ios::binary);
  const std::string recorded((std::istreambuf_iterator<char>(in)), {});

  const int simulatedFrames = kPieceSeconds * recorder_sim::kVideoFramesPerSecond;
  const struct {
    const char* what;
    std::string bytes;
    AVCodecID codec;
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
    std::ofstream(piece, std::ios::binary | std::ios::trunc) << c.bytes;
    PieceRemux remux;
    ASSERT_TRUE(remux.Open(piece));
    const std::string answer = folder.Sub("answer.mp4");
    std::ofstream out(answer, std::ios::binary | std::ios::trunc);
    for (std::string chunk = remux.Next(); !chunk.empty(); chunk = remux.Next()) {
      EXPECT_LE(chunk.size(), static_cast<std::size_t>(2 * kMaxFragmentBytes));
      out << chunk;
    }
    out.close();
    EXPECT_TRUE(remux.Next().empty());
    const auto mp4 = ReadAnswer(answer);
    ASSERT_TRUE(mp4);
    EXPECT_NE(mp4->formatName.find("mp4"), std::string::npos) << mp4->formatName;
    EXPECT_EQ(mp4->codec, c.codec);
    EXPECT_GE(mp4->frames, c.minFrames);
    EXPECT_LE(mp4->frames, c.maxFrames);
  }
}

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
    std::ofstream(piece, std::ios::binary | std::ios::trunc) << c.bytes;
    PieceRemux remux;
    EXPECT_FALSE(remux.Open(piece));
  }
  PieceRemux missing;
  EXPECT_FALSE(missing.Open(folder.Sub("no such piece.mp4")));
}

}  // namespace
}  // namespace web
