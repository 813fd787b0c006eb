// Replays pulled from onvif-sim, run as a process, by GStreamer's rtspsrc in
// ONVIF mode: a client that is not ours.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/civil_time.h"
#include "simulators/onvif_sim/testing/rtsp_pull.h"
#include "simulators/onvif_sim/testing/sim_process.h"

namespace onvif_sim {
namespace {

using testing::PullReplay;
using testing::PullResult;
using testing::SimProcess;

// Seconds since 1970 of 2026-12-18 h:m:s UTC (h may pass 24).
double At(int h, int m, double s) {
  return static_cast<double>(platform::DaysFromCivil(2026, 12, 18) * 86400 +
                             std::int64_t{h} * 3600 + std::int64_t{m} * 60) +
         s;
}

// 10 frames a second, a keyframe each second.
constexpr const char* kConfig = R"([NVR]
control = @FOLDER@/control
fps = 10
keyframe_interval = 10
recordings = 2
source1 = Door
source2 = Yard
data = 1, 20261218, 080000-080100
data = 1, 20261218, 235950-000010
data = 2, 20261218, 080000-080100
)";

class Replay : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sim_.Start(kConfig)); }
  // The program ends cleanly on SIGTERM: no crash, no leak.
  void TearDown() override { EXPECT_EQ(sim_.Stop(), 0); }

  std::string Uri(int recording) const {
    return "rtsp://127.0.0.1:" + std::to_string(sim_.RtspPort()) + "/recording/Recording" +
           std::to_string(recording);
  }
  std::string Control(const std::string& command) const {
    return SimProcess::Control(sim_.Folder() + "/control", command);
  }

  SimProcess sim_;
};

// The coded picture of an access unit: its slice NAL units (types 1 and 5),
// without the parameter sets, delimiters and SEI the stream's framing adds.
std::string Slices(const std::string& au) {
  std::string out;
  std::size_t at = 0;
  auto next = [&](std::size_t from) {
    const auto p = au.find(std::string("\0\0\1", 3), from);
    return p == std::string::npos ? au.size() : p;
  };
  for (at = next(0); at < au.size();) {
    const std::size_t begin = at + 3;
    std::size_t end = next(begin);
    const std::size_t following = end;
    while (end > begin && au[end - 1] == 0) --end;  // a four-byte start code's zero
    const int type = begin < au.size() ? au[begin] & 0x1f : 0;
    if (type == 1 || type == 5) out += au.substr(begin, end - begin);
    at = following;
  }
  return out;
}

// Frame times step by one frame from first, within a millisecond.
void ExpectFramesFrom(const PullResult& r, double first, std::size_t count) {
  ASSERT_EQ(r.stamps.size(), count) << r.error;
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_NEAR(r.stamps[i].utc, first + 0.1 * static_cast<double>(i), 1e-3) << "frame " << i;
    EXPECT_EQ(r.stamps[i].cleanPoint, i % 10 == 0) << "frame " << i;
  }
  ASSERT_EQ(r.frames.size(), count);
  for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(r.frames[i].keyframe, i % 10 == 0) << i;
}

TEST_F(Replay, StartsAtTheKeyframeBeforeTheRangeAndEndsAtItsEnd) {
  const auto r = PullReplay(Uri(1), At(8, 0, 5.5), At(8, 0, 10), 30);
  EXPECT_TRUE(r.sawLastPacket) << r.error;
  ExpectFramesFrom(r, At(8, 0, 5), 50);
  EXPECT_TRUE(r.stamps.front().discontinuity);
}

// Pulls [5, 8) and [7.2, 8) of 08:00 and compares the pictures both have.
void ExpectSamePicturesWhateverTheStart(const std::string& uri) {
  const auto whole = PullReplay(uri, At(8, 0, 5), At(8, 0, 8), 30);
  const auto tail = PullReplay(uri, At(8, 0, 7.2), At(8, 0, 8), 30);
  ExpectFramesFrom(whole, At(8, 0, 5), 30);
  ExpectFramesFrom(tail, At(8, 0, 7), 10);
  if (whole.frames.size() != 30 || tail.frames.size() != 10) return;
  for (std::size_t i = 0; i < 10; ++i) {
    const auto picture = Slices(tail.frames[i].bytes);
    EXPECT_FALSE(picture.empty());
    EXPECT_EQ(picture, Slices(whole.frames[20 + i].bytes)) << "frame " << i;
  }
  // And the picture moves: neighbouring frames differ.
  EXPECT_NE(Slices(whole.frames[1].bytes), Slices(whole.frames[2].bytes));
}

TEST_F(Replay, AFramesBytesDependOnlyOnItsTime) {
  ExpectSamePicturesWhateverTheStart(Uri(1));
}

TEST(ReplayZonePlate, AFramesBytesDependOnlyOnItsTime) {
  SimProcess sim;
  ASSERT_TRUE(sim.Start(R"([Zone]
pattern = zone-plate
fps = 10
keyframe_interval = 10
recordings = 1
data = 1, 20261218, 080000-080100
)"));
  ExpectSamePicturesWhateverTheStart("rtsp://127.0.0.1:" + std::to_string(sim.RtspPort()) +
                                     "/recording/Recording1");
  EXPECT_EQ(sim.Stop(), 0);
}

TEST_F(Replay, StopsAtTheEndOfTheRecordedRange) {
  const auto r = PullReplay(Uri(2), At(8, 0, 57), At(8, 5, 0), 30);
  EXPECT_TRUE(r.sawLastPacket) << r.error;
  ExpectFramesFrom(r, At(8, 0, 57), 30);
}

TEST_F(Replay, PlaysARangeAcrossMidnight) {
  const auto r = PullReplay(Uri(1), At(23, 59, 58), At(24, 0, 2), 30);
  EXPECT_TRUE(r.sawLastPacket) << r.error;
  ExpectFramesFrom(r, At(23, 59, 58), 40);
}

TEST_F(Replay, ARangeWithoutRecordingIsAnInvalidRange) {
  for (auto [from, to] : {std::pair{At(9, 0, 0), At(9, 0, 10)}, std::pair{At(7, 0, 0), At(8, 0, 0)},
                          std::pair{At(8, 1, 0), At(8, 2, 0)}}) {
    const auto r = PullReplay(Uri(1), from, to, 30);
    EXPECT_FALSE(r.endOfStream);
    EXPECT_TRUE(r.stamps.empty());
    EXPECT_NE(r.error.find("457"), std::string::npos) << r.error;
  }
  EXPECT_EQ(Control("stats"), "authenticated 0 replays 0 dropped 0");
}

TEST_F(Replay, ADropClosesTheConnectionMidReplay) {
  ASSERT_EQ(Control("drop_after 2"), "ok");
  // rtspsrc may or may not report the closed connection (as an error or an
  // end of stream): the replay ends short, without its last packet.
  const auto r = PullReplay(Uri(1), At(8, 0, 0), At(8, 0, 30), 5);
  EXPECT_FALSE(r.sawLastPacket);
  ASSERT_FALSE(r.stamps.empty());
  EXPECT_LT(r.stamps.back().utc, At(8, 0, 3));

  ASSERT_EQ(Control("drop_after off"), "ok");
  const auto again = PullReplay(Uri(1), At(8, 0, 0), At(8, 0, 3), 30);
  EXPECT_TRUE(again.sawLastPacket) << again.error;
  EXPECT_EQ(Control("stats"), "authenticated 0 replays 2 dropped 1");
}

TEST_F(Replay, AStallSendsNothingMoreWhileTheConnectionStays) {
  ASSERT_EQ(Control("stall_after 1"), "ok");
  const auto r = PullReplay(Uri(1), At(8, 0, 0), At(8, 0, 30), 6);
  EXPECT_FALSE(r.endOfStream);
  EXPECT_TRUE(r.error.empty()) << r.error;
  ASSERT_FALSE(r.stamps.empty());
  EXPECT_LT(r.stamps.back().utc, At(8, 0, 2));
}

TEST(ReplayDigest, NeedsTheAccountWhenAsked) {
  SimProcess sim;
  ASSERT_TRUE(sim.Start(R"([Guarded]
user = op
password = s3cret
rtsp_digest = 1
recordings = 1
data = 1, 20261218, 080000-080100
)"));
  const auto uri = "rtsp://127.0.0.1:" + std::to_string(sim.RtspPort()) + "/recording/Recording1";
  const auto refused = PullReplay(uri, At(8, 0, 0), At(8, 0, 1), 10, "op", "wrong");
  EXPECT_TRUE(refused.stamps.empty());
  EXPECT_NE(refused.error.find("401"), std::string::npos) << refused.error;
  const auto r = PullReplay(uri, At(8, 0, 0), At(8, 0, 1), 30, "op", "s3cret");
  EXPECT_TRUE(r.sawLastPacket) << r.error;
  ExpectFramesFrom(r, At(8, 0, 0), 10);
  EXPECT_EQ(sim.Stop(), 0);
}

}  // namespace
}  // namespace onvif_sim
