// recolta-ctl test against both kinds of recorder: the simulated recorder of
// our protocol in this process and onvif-sim as a process, each with a good
// entry, a wrong password and an address where nothing listens.
#include "ctl/recorder_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "alerts/testing/loopback_servers.h"
#include "ctl/ctl_commands.h"
#include "platform/data_protection.h"
#include "platform/testing/local_time.h"
#include "platform/testing/test_folder.h"
#include "simulators/onvif_sim/testing/sim_process.h"
#include "simulators/recorder_sim/recorder.h"

namespace ctl {
namespace {

using platform::testing::Fields;

class RecorderCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetKeyFileForTests(folder_.Sub("key/protection.key"));
    now_ = platform::SystemTimeToTime(Fields(2027, 1, 2, 9, 30));
  }
  void TearDown() override { platform::SetKeyFileForTests(""); }

  std::string Check(const RecorderEntry& entry, int* exit) {
    std::ostringstream out;
    CheckTiming quick;
    quick.reachMs = 2000;
    *exit = CheckRecorder(entry, std::string(RECOLTA_PROGRAM_FOLDER) + "\\Linkwell.dll", now_, out,
                          quick);
    return out.str();
  }

  platform::testing::ScopedTimeZone utc_{"UTC"};
  // The device library pins each recorder's key in the program folder.
  platform::testing::TestProgramFolder folder_;
  platform::CalendarTime now_ = 0;
};

struct Case {
  const char* name;
  bool wrongPassword;
  bool nobodyThere;
  int exit;
  std::vector<std::string> lines;  // each a line of the output
  const char* absent;              // the first step that must not be tried
};

const std::vector<Case> kCases = {
    {"good",
     false,
     false,
     0,
     {"reach: ok", "log in: ok", "channels: 2", "  1 Door",
      "search 2027-01-01: channel 1: 1 recording", "search 2027-01-01: ok, 1 recording"},
     "failed"},
    {"wrong password",
     true,
     false,
     1,
     {"reach: ok",
      "log in: failed: refused by the recorder (user or password); check the user and password "
      "in Host.ini"},
     "channels:"},
    {"nothing listens", false, true, 1, {"reach: failed: nothing listens on port "}, "log in:"},
};

void ExpectLines(const std::string& out, const Case& c, const char* kind) {
  for (const std::string& line : c.lines) {
    const bool prefix = line.back() == ' ';
    const bool found = prefix ? out.find("\n" + line) != std::string::npos
                              : out.find("\n" + line + "\n") != std::string::npos;
    EXPECT_TRUE(found) << kind << ", " << c.name << ": no line \"" << line << "\" in\n" << out;
  }
  if (c.wrongPassword) {
    EXPECT_EQ(out.find("log in: ok"), std::string::npos) << kind << ", " << c.name << "\n" << out;
  }
}

TEST_F(RecorderCheckTest, OurRecorder) {
  recorder_sim::RecorderConfig config;
  config.name = "Gate";
  recorder_sim::RecordFile yesterday;
  yesterday.start = Fields(2027, 1, 1, 10, 0);
  yesterday.end = Fields(2027, 1, 1, 10, 5);
  yesterday.content.size = 4096;
  config.channels = {{"Door", {yesterday}}, {"Yard", {}}};
  recorder_sim::Recorder recorder(config);
  ASSERT_TRUE(recorder.Start());
  for (const Case& c : kCases) {
    RecorderEntry entry{"Gate",
                        "127.0.0.1",
                        "admin",
                        c.wrongPassword ? "not-it" : recorder_sim::kDefaultPassword,
                        c.nobodyThere ? alerts::testing::FreePort() : recorder.Port(),
                        1};
    int exit = -1;
    const std::string out = Check(entry, &exit);
    EXPECT_EQ(exit, c.exit) << c.name << "\n" << out;
    ExpectLines(out, c, "our recorder");
  }
}

TEST_F(RecorderCheckTest, OnvifRecorder) {
  onvif_sim::testing::SimProcess sim;
  ASSERT_TRUE(sim.Start(R"(
[good]
port = 0
rtsp_port = 0
user = admin
password = secret
recordings = 2
source1 = Door
source2 = Yard
data = 1, 20270101, 100000-100500
)"));
  for (const Case& c : kCases) {
    RecorderEntry entry{"Depot",
                        "127.0.0.1",
                        "admin",
                        c.wrongPassword ? "not-it" : "secret",
                        c.nobodyThere ? alerts::testing::FreePort() : sim.Port(),
                        5};
    int exit = -1;
    const std::string out = Check(entry, &exit);
    EXPECT_EQ(exit, c.exit) << c.name << "\n" << out;
    ExpectLines(out, c, "ONVIF recorder");
  }
}

TEST(RecorderEntryTest, EndpointOfEachAddressForm) {
  const struct {
    const char* address;
    std::uint16_t port;
    const char* host;
    std::uint16_t expected;
  } cases[] = {
      {"10.0.0.2", 9000, "10.0.0.2", 9000},
      {"https://10.0.0.3", 0, "10.0.0.3", 443},
      {"http://cam.example", 0, "cam.example", 80},
      {"https://10.0.0.3:8443/onvif", 0, "10.0.0.3", 8443},
      {"https://10.0.0.3", 8000, "10.0.0.3", 8000},
  };
  for (const auto& c : cases) {
    RecorderEntry entry;
    entry.address = c.address;
    entry.port = c.port;
    std::string host;
    std::uint16_t port = 0;
    EntryEndpoint(entry, &host, &port);
    EXPECT_EQ(host, c.host) << c.address;
    EXPECT_EQ(port, c.expected) << c.address;
  }
}

}  // namespace
}  // namespace ctl
