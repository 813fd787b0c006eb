// A piece behind the stream header, asked for as a browser asks for video.
#include "web/playable_piece.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>

#include "simulators/recorder_sim/video_recording.h"
#include "web/console_server.h"
#include "web/testing/simulated_piece.h"
#include "web/testing/tree_and_log_test.h"

namespace web {
namespace {

constexpr int kSeconds = 10;
constexpr const char* kPiece = "20270101080000-20270101080010-2.mp4";

class PlayablePieceTest : public testing::TreeAndLogTest {};

TEST_F(PlayablePieceTest, TheWholeRemuxedPieceWhateverRangeIsAsked) {
  std::ofstream(Path("D/_VIDEO_BACKUP_/") + testing::kDay + "/Gate/CAM 1/" + kPiece,
                std::ios::binary)
      << testing::SimulatedPiece(kSeconds);
  ConsoleServer server({});
  ConsoleOptions options;
  options.port = 0;
  ASSERT_TRUE(server.Start(options).Ok());
  httplib::Client client("127.0.0.1", server.Port());
  const std::string url = std::string("/play/D/") + testing::kDay + "/Gate/CAM%201/" + kPiece;
  // A media element asks for "bytes=0-" first; a copy made as it is sent
  // has no ranges to give, so the answer is the whole of it, not a part
  // without its Content-Range.
  for (const httplib::Headers& headers : {httplib::Headers{}, {{"Range", "bytes=0-"}}}) {
    const auto answer = client.Get(url, headers);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->get_header_value("Content-Type"), "video/mp4");
    const std::string saved = Path("answer.mp4");
    std::ofstream(saved, std::ios::binary | std::ios::trunc) << answer->body;
    const auto mp4 = testing::ReadMp4(saved);
    ASSERT_TRUE(mp4);
    EXPECT_EQ(mp4->codec, AV_CODEC_ID_H264);
    EXPECT_EQ(mp4->frames, kSeconds * recorder_sim::kVideoFramesPerSecond);
  }
}

}  // namespace
}  // namespace web
