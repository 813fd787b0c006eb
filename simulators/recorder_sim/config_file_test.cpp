/*
 * Feeds configuration text to ParseConfig and checks the recorders it returns or the error it
 * reports. The texts are written inline, so no configuration file is opened. Accepted texts
 * exercise defaults, keys that depend on their order, and dates that cross midnight or the new
 * year. Refused texts are checked by a fragment or prefix of the message, which leaves the rest of
 * its wording free to change.
 */
#include "simulators/recorder_sim/config_file.h"

#include <gtest/gtest.h>

#include "simulators/recorder_sim/recorder.h"

namespace recorder_sim {
namespace {

TEST(ConfigFile, KeepsNoPasswordAndRefusesABrokenVerifier) {
  std::string error;
  // The password key is refused whatever its value; the other two lines have values that must not
  // parse as a verifier. Each message has to name the option that writes a proper one.
  for (const char* line :
       {"password = s3cret", "verifier = spake2p-argon2id:1:8192:00:00:00", "verifier = s3cret"}) {
    EXPECT_FALSE(ParseConfig(std::string("[R]\n") + line + "\n", error)) << line;
    EXPECT_NE(error.find("--hash-password"), std::string::npos) << error;
  }
}

TEST(ConfigFile, ReadsRecordersChannelsFilesAndFaults) {
  const protocol::Verifier verifier = CheapVerifier("op", "s3cret");
  // Order matters in this text: channels must precede the channel names and file lines that refer
  // to it, and format_mark, content and bytes_per_second must precede the files they shape.
  const std::string text = R"(# two recorders
[Front]
port = 37001
device_type = 0
user = op
verifier = )" + protocol::VerifierText(verifier) +
                           R"(
channels = 3
channel1 = Door
channel3 = Yard
right = -1
rate = 5000
max_playbacks = 4
format_mark = IMKH
content = filler
bytes_per_second = 10
file = 1, 20261218, 080000-090000, 2
file = 3, 20261218, 100000-100010, 3, size=77
fault_stall_after = 1024
fault_withhold_right = 1

[Back]
channels = 2
daily = *, 20261230-20270102, 120000-120100, 0
)";
  std::string error;
  const auto configs = ParseConfig(text, error);
  ASSERT_TRUE(configs) << error;
  ASSERT_EQ(configs->size(), 2u);
  const auto& front = (*configs)[0];
  EXPECT_EQ(front.name, "Front");
  EXPECT_EQ(front.port, 37001);
  EXPECT_EQ(front.deviceType, 0);
  EXPECT_EQ(front.user, "op");
  EXPECT_EQ(protocol::VerifierText(front.verifier), protocol::VerifierText(verifier));
  EXPECT_EQ(front.right, -1);
  EXPECT_EQ(front.rateBytesPerSecond, 5000u);
  EXPECT_EQ(front.maxPlaybacks, 4);
  ASSERT_EQ(front.channels.size(), 3u);
  EXPECT_EQ(front.channels[0].name, "Door");
  // Channel 2 has no name line, so its name stays empty while its neighbours keep theirs.
  EXPECT_EQ(front.channels[1].name, "");
  ASSERT_EQ(front.channels[0].files.size(), 1u);
  const auto& f = front.channels[0].files[0];
  EXPECT_EQ(f.recordType, 2);
  EXPECT_EQ(f.start.wHour, 8);
  EXPECT_EQ(f.end.wHour, 9);
  EXPECT_EQ(f.start.wDayOfWeek, 5);  // a Friday
  // One hour of filler at 10 bytes per second: 3600 * 10.
  EXPECT_EQ(f.content.size, 36000u);
  EXPECT_EQ(f.content.formatMark, "IMKH");
  // An explicit size wins over the rate, which would have given 10 * 10 = 100 bytes for these ten
  // seconds.
  EXPECT_EQ(front.channels[2].files[0].content.size, 77u);
  EXPECT_EQ(front.faults.stallAfterBytes, std::optional<std::uint64_t>(1024));
  // A fault that is not configured is an empty optional, distinct from one set to 0 bytes.
  EXPECT_FALSE(front.faults.dropAfterBytes);
  EXPECT_TRUE(front.faults.withholdRight);
  EXPECT_FALSE(front.faults.refuseLogin);

  // This section sets only channels and daily, so the values below are defaults and show that
  // nothing carries over from Front.
  const auto& back = (*configs)[1];
  EXPECT_EQ(back.address, "127.0.0.1");
  EXPECT_EQ(back.deviceType, 1);
  EXPECT_EQ(back.maxPlaybacks, 0);
  EXPECT_FALSE(back.faults.withholdRight);
  // Four days across the new year, on both channels.
  ASSERT_EQ(back.channels[1].files.size(), 4u);
  // The days are 30 and 31 December, then 1 and 2 January, so index 3 is the last one.
  EXPECT_EQ(back.channels[1].files[3].start.wYear, 2027);
  EXPECT_EQ(back.channels[1].files[3].start.wDay, 2);
}

// Without content, media or size, a file line describes a video, whose length comes from its start
// and end alone.
TEST(ConfigFile, DescribesVideoFilesOfAnyLengthAcrossMidnight) {
  const std::string text = R"([Night]
channels = 2
format_mark = NVM4
file = 1, 20261231, 230000-013000+1, 2
file = 1, 20270101, 020000-020000+2, 3
format_mark = hex:000001C64D5047
file = 2, 20261218, 100000-100001, 0
)";
  std::string error;
  const auto configs = ParseConfig(text, error);
  ASSERT_TRUE(configs) << error;
  const auto& files = (*configs)[0].channels[0].files;
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].end.wYear, 2027);
  EXPECT_EQ(files[0].end.wDay, 1);
  EXPECT_EQ(files[0].end.wHour, 1);
  // One hour before midnight and an hour and a half after it: 9000 seconds.
  EXPECT_EQ(DurationSeconds(files[0]), 2 * 3600 + 1800);
  // Start and end have the same clock time, so the whole length comes from the +2.
  EXPECT_EQ(DurationSeconds(files[1]), 2 * 86400);
  ASSERT_TRUE(files[0].content.video);
  EXPECT_EQ(files[0].content.video->recorder, "Night");
  // The video description counts channels from 1, as the configuration does, although the vector
  // index is 0.
  EXPECT_EQ(files[0].content.video->channel, 1);
  EXPECT_EQ(files[0].content.video->formatMark, "NVM4");
  EXPECT_EQ((*configs)[0].channels[1].files[0].content.video->channel, 2);
  // The second format_mark affects only the file after it. The length 7 is needed because the mark
  // starts with zero bytes, at which a plain C string would end.
  EXPECT_EQ((*configs)[0].channels[1].files[0].content.formatMark,
            std::string("\0\0\x01\xC6MPG", 7));
}

TEST(ConfigFile, ReportsTheLineOfAnError) {
  // Each text has its fault on the last line, so the expected number is also the count of lines
  // read. The first case fails because a key comes before any section.
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"port = 1\n", "line 1:"},
      {"[A]\nchannels = 65\n", "line 2:"},
      {"[A]\nchannels = 1\nfile = 2, 20261218, 080000-090000, 2\n", "line 3:"},
      {"[A]\nchannels = 1\nfile = 1, 20260230, 080000-090000, 2\n", "line 3:"},
      {"[A]\nchannels = 1\nfile = 1, 20261218, 090000-080000, 2\n", "line 3:"},
      {"[A]\nchannels = 1\nfile = 1, 20261218, 090000-080000+x, 2\n", "line 3:"},
      {"[A]\nchannels = 1\nfile = 1, 20261218, 090000-080000+-1, 2\n", "line 3:"},
      {"[A]\ncontent = noise\n", "line 2:"},
      {"[A]\nformat_mark = hex:0G\n", "line 2:"},
      {"[A]\nformat_mark = hex:123\n", "line 2:"},
      {"[A]\nchannels = 1\nfile = 1, 20261218, 080000-090000\n", "line 3:"},
      {"[A]\nbogus = 1\n", "line 2:"},
      {"[A]\nright = 2\n", "line 2:"},
      {"[A]\nmax_playbacks = -1\n", "line 2:"},
      {"[A]\nfault_withhold_right = yes\n", "line 2:"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseConfig(c.text, error)) << c.text;
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(error.rfind(c.expected, 0), 0u) << c.text << " -> " << error;
  }
}

}  // namespace
}  // namespace recorder_sim
