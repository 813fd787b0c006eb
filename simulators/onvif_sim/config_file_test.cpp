/*
 * Checks the parser on texts held in memory, so no configuration file is needed. One test reads a
 * full section and an empty one, and compares the stored values, the defaults and the merged time
 * ranges. The other puts single bad lines into a small valid text and expects the error to name
 * both the line and the reason.
 */
#include "simulators/onvif_sim/config_file.h"

#include <gtest/gtest.h>

#include "platform/civil_time.h"

namespace onvif_sim {
namespace {

constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 3600;

// Midnight of the date in seconds, to which hours and minutes can be added. It uses
// platform::DaysFromCivil and not the text reader of the parser, so the expected times do not come
// from the code under test.
std::int64_t Day(int y, int m, int d) {
  return platform::DaysFromCivil(y, m, d) * 86400;
}

TEST(ConfigFile, ReadsRecordersRecordingsDataEventsAndFaults) {
  // Front sets many keys to values that differ from the defaults; Back sets none and so shows what
  // a recorder has without them.
  const std::string text = R"(# two recorders
[Front]
port = 38080
rtsp_port = 38554
user = op
password = s3cret
clock_offset = -3600
auth_fault_status = 401
search_page = 7
control = /tmp/front.sock
fps = 25
keyframe_interval = 50
pattern = zone-plate
rtsp_digest = 1
recordings = 2
source1 = Door
source2 = Yard
data = 1, 20261218, 080000-100000
data = 1, 20261218, 095000-110000
data = 1, 20261218, 230000-013000
event = 1, 20261218, 083000-083100, motion
event = 2, 20261218, 235900-000100, alarm
daily_data = *, 20261230-20270101, 120000-130000
fault_refuse_login = 1
fault_drop_after = 2.5
fault_rtp_jump_after = 1
fault_repeat_frame_at = 1.5
fault_discontinuity_at = 3
rtp_transport = udp
fault_udp_reorder_every = 7
fault_udp_drop_every = 50

[Back]
)";
  std::string error;
  const auto configs = ParseConfig(text, error);
  ASSERT_TRUE(configs) << error;
  ASSERT_EQ(configs->size(), 2u);
  const auto& d = (*configs)[0];
  EXPECT_EQ(d.name, "Front");
  EXPECT_EQ(d.port, 38080);
  EXPECT_EQ(d.rtspPort, 38554);
  EXPECT_EQ(d.user, "op");
  EXPECT_EQ(d.password, "s3cret");
  EXPECT_EQ(d.clockOffset, -3600);
  EXPECT_EQ(d.authFaultStatus, 401);
  EXPECT_EQ(d.searchPage, 7u);
  EXPECT_EQ(d.controlPath, "/tmp/front.sock");
  EXPECT_EQ(d.video.fps, 25);
  EXPECT_EQ(d.video.keyframeInterval, 50);
  EXPECT_EQ(d.video.pattern, Pattern::kZonePlate);
  EXPECT_TRUE(d.rtspDigest);
  EXPECT_FALSE(d.httpDigest);
  // Ball is the default pattern, and finding it here also shows that Front's zone-plate did not
  // carry over to the next section.
  EXPECT_EQ((*configs)[1].video.pattern, Pattern::kBall);
  EXPECT_TRUE(d.faults.refuseLogin);
  // Reading an empty optional is undefined, so the test has to stop here if the value is missing.
  ASSERT_TRUE(d.faults.dropAfterSeconds);
  EXPECT_DOUBLE_EQ(*d.faults.dropAfterSeconds, 2.5);
  EXPECT_FALSE(d.faults.stallAfterSeconds);
  EXPECT_EQ(d.faults.rtpJumpAfterSeconds, 1.0);
  EXPECT_EQ(d.faults.repeatFrameAtSeconds, 1.5);
  EXPECT_EQ(d.faults.discontinuityAtSeconds, 3.0);
  EXPECT_FALSE((*configs)[1].faults.rtpJumpAfterSeconds);
  EXPECT_EQ(d.rtpTransport, RtpTransport::kUdp);
  EXPECT_EQ(d.faults.udpReorderEvery, 7);
  EXPECT_EQ(d.faults.udpDropEvery, 50);
  EXPECT_EQ((*configs)[1].rtpTransport, RtpTransport::kBoth);
  EXPECT_FALSE((*configs)[1].faults.udpDropEvery);
  ASSERT_EQ(d.recordings.size(), 2u);
  EXPECT_EQ(d.recordings[0].sourceName, "Door");

  // Overlapping ranges merge; an end before the start is on the next day.
  const auto day = Day(2026, 12, 18);
  const auto& data = d.recordings[0].data;
  // Door gets six ranges, three from its data lines and three from the daily line. The first two
  // overlap and merge, which leaves five.
  ASSERT_EQ(data.size(), 5u);
  EXPECT_EQ(data[0].start, day + 8 * kHour);
  EXPECT_EQ(data[0].end, day + 11 * kHour);
  EXPECT_EQ(data[1].start, day + 23 * kHour);
  // 5400 seconds after the next midnight is 01:30, the end of 230000-013000.
  EXPECT_EQ(data[1].end, day + 86400 + 5400);
  EXPECT_EQ(data[2].start, Day(2026, 12, 30) + 12 * kHour);
  // The daily ranges are entries 2 to 4, so the last one is 1 January: the days run on across the
  // end of the year.
  EXPECT_EQ(data[4].start, Day(2027, 1, 1) + 12 * kHour);
  // Yard has no data line of its own; its three ranges come from the star in the daily line.
  EXPECT_EQ(d.recordings[1].data.size(), 3u);

  ASSERT_EQ(d.recordings[1].events.size(), 1u);
  EXPECT_EQ(d.recordings[1].events[0].kind, EventKind::kAlarm);
  EXPECT_EQ(d.recordings[1].events[0].when.start, day + 23 * kHour + 59 * kMinute);
  // 000100 is 60 seconds into the next day, so events cross midnight just as data ranges do.
  EXPECT_EQ(d.recordings[1].events[0].when.end, day + 86400 + 60);
  EXPECT_EQ(d.recordings[0].events[0].kind, EventKind::kMotion);

  const auto& back = (*configs)[1];
  EXPECT_EQ(back.user, "admin");
  EXPECT_EQ(back.authFaultStatus, 400);
  EXPECT_EQ(back.port, 0);
}

TEST(ConfigFile, RefusesBadLinesNamingTheLine) {
  // why is only a part of the expected message, so the rest of its wording can change without
  // breaking the test.
  const struct {
    const char* line;
    const char* why;
  } cases[] = {
      {"data = 1, 20261218, 080000-080000", "empty time range"},
      {"data = 3, 20261218, 080000-090000", "no such recording"},
      {"data = 1, 20261232, 080000-090000", "bad day"},
      {"data = 1, 20261218, 250000-260000", "bad hhmmss-hhmmss"},
      {"data = 1, 20261218", "expected recording"},
      {"event = 1, 20261218, 080000-090000, smoke", "motion or alarm"},
      {"daily_data = 1, 20261218, 080000-090000", "yyyymmdd-yyyymmdd"},
      {"daily_data = *, 20261220-20261210, 080000-090000", "ends before"},
      {"auth_fault_status = 500", "400 or 401"},
      {"recordings = 65", "0..64"},
      {"source3 = Gate", "no such recording"},
      {"fault_stall_after = -1", "bad seconds"},
      {"fault_refuse_login = yes", "0 or 1"},
      {"colour = blue", "unknown key"},
      {"pattern = snow", "ball or zone-plate"},
      {"rtp_transport = sctp", "tcp, udp, both or multicast"},
      {"fault_udp_drop_every = 0", "fault_udp_drop_every is 1.."},
      {"no equals sign", "key = value"},
  };
  for (const auto& c : cases) {
    const std::string text = std::string("[R]\nrecordings = 2\n") + c.line + "\n";
    std::string error;
    EXPECT_FALSE(ParseConfig(text, error)) << c.line;
    EXPECT_NE(error.find("line 3: "), std::string::npos) << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << c.line << " -> " << error;
  }
  std::string error;
  // This text has no section at all, so the key has no recorder to belong to and must be refused.
  EXPECT_FALSE(ParseConfig("user = x\n", error));
  EXPECT_NE(error.find("before the first"), std::string::npos);
}

}  // namespace
}  // namespace onvif_sim
