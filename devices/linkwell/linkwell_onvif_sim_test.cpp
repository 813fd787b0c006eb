// The real libLinkwell.so against onvif-sim run as a process: login, the
// search of a day (a range and an event across midnight, the day clocks go
// forward), replays of arbitrary ranges, recorders that stamp their streams
// differently and the simulator's faults.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "devices/linkwell/linkwell_api.h"
#include "devices/linkwell/testing/loaded_linkwell.h"
#include "devices/onvif/testing/http_server.h"
#include "devices/onvif/testing/video_source.h"
#include "platform/testing/local_time.h"
#include "platform/testing/wait_for.h"

#ifndef ONVIF_SIM_PROGRAM
#error "ONVIF_SIM_PROGRAM names the onvif-sim program"
#endif

namespace {

// Times are UTC days; in Berlin 2024-03-31 has 23 hours.
constexpr const char* kConfig = R"(
[good]
port = 0
rtsp_port = 0
user = admin
password = secret
fps = 10
keyframe_interval = 10
recordings = 2
source1 = Gate
source2 = Yard
data = 1, 20240330, 220000-020000
data = 1, 20240331, 080000-083000
event = 1, 20240330, 225000-231000, motion
event = 1, 20240331, 081000-081100, alarm
data = 2, 20240331, 100000-100100

[skewed]
port = 0
rtsp_port = 0
user = admin
password = secret
clock_offset = -5400
recordings = 1
data = 1, 20240331, 080000-083000

[refusing]
port = 0
rtsp_port = 0
fault_refuse_login = 1
recordings = 1
data = 1, 20240331, 080000-083000

[dropping]
port = 0
rtsp_port = 0
user = admin
password = secret
recordings = 1
data = 1, 20240331, 080000-083000
fault_drop_after = 5

[stalling]
port = 0
rtsp_port = 0
user = admin
password = secret
recordings = 1
data = 1, 20240331, 080000-083000
fault_stall_after = 5

[searching]
port = 0
rtsp_port = 0
user = admin
password = secret
recording_control = 0
recordings = 2
source1 = Gate
source2 = Yard
data = 1, 20240331, 080000-083000

[leaping]
port = 0
rtsp_port = 0
user = admin
password = secret
fps = 10
keyframe_interval = 10
recordings = 1
data = 1, 20240331, 080000-083000
fault_repeat_frame_at = 1
fault_rtp_jump_after = 1.05

[breaking]
port = 0
rtsp_port = 0
user = admin
password = secret
fps = 10
keyframe_interval = 10
recordings = 1
data = 1, 20240331, 080000-083000
fault_discontinuity_at = 1

[tcp_only]
port = 0
rtsp_port = 0
user = admin
password = secret
rtp_transport = tcp
recordings = 1
data = 1, 20240331, 080000-083000

[udp_only]
port = 0
rtsp_port = 0
user = admin
password = secret
rtp_transport = udp
recordings = 1
data = 1, 20240331, 080000-083000

[udp_reordering]
port = 0
rtsp_port = 0
user = admin
password = secret
rtp_transport = udp
fault_udp_reorder_every = 5
recordings = 1
data = 1, 20240331, 080000-083000

[udp_losing]
port = 0
rtsp_port = 0
user = admin
password = secret
rtp_transport = udp
fault_udp_drop_every = 40
recordings = 1
data = 1, 20240331, 080000-083000

[multicast_only]
port = 0
rtsp_port = 0
user = admin
password = secret
rtp_transport = multicast
recordings = 1
data = 1, 20240331, 080000-083000
)";
constexpr std::size_t kRecorders = 13;

// onvif-sim with the configuration above, until the end of the test suite.
class SimProcess {
 public:
  bool Start() {
    char path[] = "/tmp/onvif-sim-XXXXXX.ini";
    const int fd = mkstemps(path, 4);
    if (fd < 0) return false;
    config_ = path;
    if (write(fd, kConfig, std::strlen(kConfig)) != static_cast<ssize_t>(std::strlen(kConfig))) {
      return false;
    }
    close(fd);
    int out[2];
    if (pipe(out) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      execl(ONVIF_SIM_PROGRAM, "onvif-sim", "--config", path, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    std::FILE* lines = fdopen(out[0], "r");
    const std::regex line(R"(recorder \[(\w+)\] listening on [0-9.]+:(\d+) rtsp (\d+))");
    char buffer[256];
    while (ports_.size() < kRecorders && std::fgets(buffer, sizeof buffer, lines)) {
      std::cmatch m;
      if (std::regex_search(buffer, m, line)) {
        ports_[m[1].str()] = static_cast<std::uint16_t>(std::stoi(m[2].str()));
      }
    }
    std::fclose(lines);
    return ports_.size() == kRecorders;
  }
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (!config_.empty()) unlink(config_.c_str());
  }
  std::uint16_t Port(const std::string& name) const { return ports_.at(name); }

 private:
  pid_t pid_ = -1;
  std::string config_;
  std::map<std::string, std::uint16_t> ports_;
};

linkwell::testing::LinkwellApi g_api{};
SimProcess* g_sim = nullptr;

// Gathers the replayed bytes in the order they arrive. The mutex lets the test read them even if
// the callback runs on another thread.
struct Collector {
  std::mutex mutex;
  std::vector<std::uint8_t> bytes;
  // It has to be static to fit a plain function pointer; the collector itself travels in the user
  // argument.
  static void Callback(long, const unsigned char* data, unsigned int n, long, void* user) {
    auto* self = static_cast<Collector*>(user);
    std::lock_guard lock(self->mutex);
    self->bytes.insert(self->bytes.end(), data, data + n);
  }
  // DecodeFile takes a path, so the bytes go through a temporary file, which is removed once it
  // has been decoded. The lock covers just the write, not the decoding.
  onvif::testing::FileFrames Decode() {
    char path[] = "/tmp/onvif-sim-piece-XXXXXX";
    const int fd = mkstemp(path);
    {
      std::lock_guard lock(mutex);
      EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    close(fd);
    auto frames = onvif::testing::DecodeFile(path);
    unlink(path);
    return frames;
  }
};

// Puts type, day and times into one string, so that a whole list of files can be compared at once
// and a mismatch is readable, for instance "2 31 10:10:00-31 10:11:00".
std::string Show(const RecFileInfo& f) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%u %02u %02u:%02u:%02u-%02u %02u:%02u:%02u", f.wRecordType,
                f.stStart.wDay, f.stStart.wHour, f.stStart.wMinute, f.stStart.wSecond, f.stEnd.wDay,
                f.stEnd.wHour, f.stEnd.wMinute, f.stEnd.wSecond);
  return buffer;
}

// The channels of the recorders with two cameras.
void ExpectGateAndYard(const LinkwellDeviceInfo& info) {
  EXPECT_EQ(info.wChannelCount, 2);
  EXPECT_STREQ(info.szChannelName[0], "Gate");
  EXPECT_STREQ(info.szChannelName[1], "Yard");
}

class LinkwellOnvifSimTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_sim = new SimProcess;
    ASSERT_TRUE(g_sim->Start());
    ASSERT_TRUE(linkwell::testing::LoadLinkwell(&g_api));
  }
  static void TearDownTestSuite() {
    g_sim->Stop();
    delete g_sim;
  }
  void SetUp() override {
    ASSERT_EQ(g_api.Init(), 1);
    ASSERT_EQ(g_api.InitDeviceType(LINKWELL_ONVIF_DEVICE), 1);
  }
  void TearDown() override { g_api.DeInit(); }

  static long Add(const std::string& sim, const char* password = "secret", std::uint16_t port = 0) {
    DeviceAddRecord rec{};
    std::strcpy(rec.szName, sim.c_str());
    std::strcpy(rec.szAddress, "127.0.0.1");
    std::strcpy(rec.szUser, "admin");
    std::strncpy(rec.szPassword, password, sizeof(rec.szPassword) - 1);
    rec.wPort = port != 0 ? port : g_sim->Port(sim);
    rec.wDeviceType = LINKWELL_ONVIF_DEVICE;
    return g_api.AddDevice(rec);
  }
  static int Percent(long handle) {
    int p = 0;
    g_api.GetPlaybackStatus(handle, LINKWELL_STATUS_PERCENT, &p, 0);
    return p;
  }
  static bool Ends(long handle) {
    return platform::testing::WaitFor([&] { return Percent(handle) == 100 || Percent(handle) < 0; },
                                      60000);
  }
  // What the device's last stopped playback went through: its failure or
  // its loss, empty when it had neither.
  static std::string PlaybackReport(long id) {
    char text[256] = "";
    EXPECT_EQ(g_api.GetLastError(id, text, sizeof text), LINKWELL_LOGIN_OK);
    return text;
  }
  // Logs in and searches the whole of 2024-03-31, local time.
  static long LoggedIn(const std::string& sim, Collector* collector, int* files) {
    const long id = Add(sim);
    LinkwellDeviceInfo info{};
    if (collector) g_api.SetPlaybackCallBack(id, &Collector::Callback, collector, 0, 0);
    EXPECT_EQ(g_api.Login(id, &info), 1);
    g_api.FindRecFile(id, 0, 255, platform::testing::Fields(2024, 3, 31),
                      platform::testing::Fields(2024, 3, 31, 23, 59, 59), files);
    return id;
  }
};

TEST_F(LinkwellOnvifSimTest, LoginRightAndWrong) {
  LinkwellDeviceInfo info{};
  const long good = Add("good");
  ASSERT_EQ(g_api.Login(good, &info), 1);
  ExpectGateAndYard(info);
  EXPECT_EQ(g_api.Login(Add("good", "guess"), &info), 0);
  EXPECT_EQ(g_api.Login(Add("refusing"), &info), 0);
  // A recorder whose clock is 90 minutes behind: the tokens follow it.
  EXPECT_EQ(g_api.Login(Add("skewed"), &info), 1);
}

// The reason of a failed login, as protocol recorders give theirs.
TEST_F(LinkwellOnvifSimTest, AFailedLoginSaysWhy) {
  // A web server that is no recorder.
  onvif::testing::HttpServer web([](const onvif::testing::HttpRequest&) {
    return onvif::testing::HttpResponse{200, "<html/>"};
  });
  struct Case {
    const char* sim;
    const char* password;
    std::uint16_t port;  // 0: the recorder's own
    int error;
    const char* reason;
  } cases[] = {
      {"good", "guess", 0, LINKWELL_LOGIN_REFUSED, "refused by the recorder (user or password)"},
      {"refusing", "secret", 0, LINKWELL_LOGIN_REFUSED,
       "refused by the recorder (user or password)"},
      {"good", "secret", web.port(), LINKWELL_LOGIN_BAD_REPLY,
       "the recorder's answer is not ONVIF (GetSystemDateAndTime: HTTP 200)"},
      {"good", "secret", 1, LINKWELL_LOGIN_UNREACHABLE, "recorder unreachable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sim) + " " + c.reason);
    LinkwellDeviceInfo info{};
    const long id = Add(c.sim, c.password, c.port);
    ASSERT_EQ(g_api.Login(id, &info), 0);
    char reason[256] = "";
    EXPECT_EQ(g_api.GetLastError(id, reason, sizeof reason), c.error);
    EXPECT_EQ(std::string(reason).rfind(c.reason, 0), 0u) << reason;
  }
}

// Search and replay only: the recordings come from FindRecordings.
TEST_F(LinkwellOnvifSimTest, ARecorderWithoutRecordingControlLogsIn) {
  LinkwellDeviceInfo info{};
  const long id = Add("searching");
  ASSERT_EQ(g_api.Login(id, &info), 1);
  ExpectGateAndYard(info);
  EXPECT_EQ(g_api.GetLastError(id, nullptr, 0), LINKWELL_LOGIN_OK);
}

TEST_F(LinkwellOnvifSimTest, TheDayClocksGoForward) {
  platform::testing::ScopedTimeZone zone("Europe/Berlin");
  int n = 0;
  const long id = LoggedIn("good", nullptr, &n);
  std::vector<std::string> files;
  for (int i = 0; i < n; ++i) {
    RecFileInfo f{};
    ASSERT_EQ(g_api.GetRecFileInfo(id, 0, i, &f), 1);
    files.push_back(Show(f));
  }
  // The search clips to the local day and sorts by start. 22:00 UTC on the 30th is 23:00 in
  // Berlin, cut to 00:00, while the end at 02:00 UTC is already 04:00 summer time: four hours on
  // the clock, three of them real.
  EXPECT_EQ(files, (std::vector<std::string>{
                       "0 31 00:00:00-31 04:00:00",  // from 23:00 the day before
                       "3 31 00:00:00-31 00:10:00",  // motion from 23:50 the day before
                       "0 31 10:00:00-31 10:30:00",
                       "2 31 10:10:00-31 10:11:00",
                   }));
  unsigned int days = 0;
  ASSERT_EQ(g_api.SearchYMD(id, 0, platform::testing::Fields(2024, 3, 1), &days), 1);
  // Day d is bit d - 1. The 30th is set as well, because the first range begins at 23:00 local
  // time that day.
  EXPECT_EQ(days, (1u << 29) | (1u << 30));
}

TEST_F(LinkwellOnvifSimTest, AnArbitraryRangeIsAPlayableMp4OfItsLength) {
  platform::testing::ScopedTimeZone zone("Europe/Berlin");
  Collector got;
  int n = 0;
  const long id = LoggedIn("good", &got, &n);
  ASSERT_EQ(n, 4);
  // 10:01:05 to the end of 10:01:35 local, of the range from 10:00.
  const long h = g_api.PlayBackByFileIndex(id, 0, 2, 65, 95, 0, 0);
  ASSERT_GT(h, 0);
  ASSERT_TRUE(Ends(h));
  EXPECT_EQ(Percent(h), 100);
  g_api.PlayBackControl(h, LINKWELL_PLAYBACK_STOP);
  const auto frames = got.Decode();
  ASSERT_TRUE(frames.opened);
  EXPECT_TRUE(frames.firstIsKeyframe);
  EXPECT_EQ(frames.decodeErrors, 0);
  EXPECT_NEAR(frames.durationSeconds, 31.0, 1.0 + 0.15);  // one keyframe interval
}

// The pieces last as long as their ranges by the recording's clock, whatever
// the RTP clock does: leaps ahead after a frame sent twice, restarts at a
// discontinuity.
TEST_F(LinkwellOnvifSimTest, PiecesAreTimedByTheRecordingsClock) {
  platform::testing::ScopedTimeZone zone("UTC");
  for (const char* sim : {"leaping", "breaking"}) {
    SCOPED_TRACE(sim);
    Collector got;
    int n = 0;
    const long id = LoggedIn(sim, &got, &n);
    ASSERT_EQ(n, 1);
    const long h = g_api.PlayBackByFileIndex(id, 0, 0, 0, 20, 0, 0);
    ASSERT_GT(h, 0);
    ASSERT_TRUE(Ends(h));
    EXPECT_EQ(Percent(h), 100);
    g_api.PlayBackControl(h, LINKWELL_PLAYBACK_STOP);
    const auto frames = got.Decode();
    ASSERT_TRUE(frames.opened);
    EXPECT_EQ(frames.decodeErrors, 0);
    // Seconds 0 to 20, the last one to its end.
    EXPECT_EQ(frames.sums.size(), 210u);
    EXPECT_NEAR(frames.durationSeconds, 21.0, 0.05);
  }
}

// Recorders that refuse RTP interleaved on the RTSP connection send it over
// UDP; the recorder's own video depends only on the time, so a piece over
// UDP is the piece over TCP, byte for byte, also when packets come out of
// order. (Over UDP the simulator sends in real time: short pieces.)
TEST_F(LinkwellOnvifSimTest, AUdpOnlyRecorderIsBackedUpOverUdp) {
  platform::testing::ScopedTimeZone zone("UTC");
  std::vector<std::uint8_t> overTcp;
  for (const char* sim : {"tcp_only", "udp_only", "udp_reordering"}) {
    SCOPED_TRACE(sim);
    Collector got;
    int n = 0;
    const long id = LoggedIn(sim, &got, &n);
    ASSERT_EQ(n, 1);
    const long h = g_api.PlayBackByFileIndex(id, 0, 0, 0, 5, 0, 0);
    ASSERT_GT(h, 0);
    ASSERT_TRUE(Ends(h));
    EXPECT_EQ(Percent(h), 100);
    g_api.PlayBackControl(h, LINKWELL_PLAYBACK_STOP);
    EXPECT_EQ(PlaybackReport(id), "");
    const auto frames = got.Decode();
    ASSERT_TRUE(frames.opened);
    EXPECT_EQ(frames.decodeErrors, 0);
    // Seconds 0 to 5, the last one to its end.
    EXPECT_EQ(frames.sums.size(), 60u);
    EXPECT_NEAR(frames.durationSeconds, 6.0, 0.05);
    if (overTcp.empty()) {
      overTcp = got.bytes;
    } else {
      EXPECT_TRUE(got.bytes == overTcp) << "the piece differs from the one over TCP";
    }
  }
}

// Every 40th packet lost: the frames that lost one, and those after them up
// to the next keyframe, are left out rather than written broken, and the
// loss is told once the playback is stopped.
TEST_F(LinkwellOnvifSimTest, LostUdpPacketsAreLeftOutAndCounted) {
  platform::testing::ScopedTimeZone zone("UTC");
  Collector got;
  int n = 0;
  const long id = LoggedIn("udp_losing", &got, &n);
  ASSERT_EQ(n, 1);
  const long h = g_api.PlayBackByFileIndex(id, 0, 0, 0, 5, 0, 0);
  ASSERT_GT(h, 0);
  ASSERT_TRUE(Ends(h));
  g_api.PlayBackControl(h, LINKWELL_PLAYBACK_STOP);
  const std::string report = PlaybackReport(id);
  EXPECT_TRUE(std::regex_search(report, std::regex(", [1-9][0-9]* RTP packets lost$"))) << report;
  const auto frames = got.Decode();
  ASSERT_TRUE(frames.opened);
  EXPECT_EQ(frames.decodeErrors, 0);
  EXPECT_GT(frames.sums.size(), 0u);
  EXPECT_LT(frames.sums.size(), 60u);
}

// A recorder that takes neither RTP over TCP nor over UDP unicast: the
// playback fails and says so.
TEST_F(LinkwellOnvifSimTest, RefusingBothTransportsSaysSo) {
  platform::testing::ScopedTimeZone zone("UTC");
  int n = 0;
  const long id = LoggedIn("multicast_only", nullptr, &n);
  ASSERT_EQ(n, 1);
  const long h = g_api.PlayBackByFileIndex(id, 0, 0, 0, 5, 0, 0);
  ASSERT_GT(h, 0);
  ASSERT_TRUE(Ends(h));
  EXPECT_LT(Percent(h), 0);
  g_api.PlayBackControl(h, LINKWELL_PLAYBACK_STOP);
  EXPECT_EQ(PlaybackReport(id),
            "the recorder refused both RTP over TCP and over UDP (SETUP answered 461 and 461)");
}

TEST_F(LinkwellOnvifSimTest, DropStallAndARangeWithoutRecordingFail) {
  platform::testing::ScopedTimeZone zone("UTC");
  struct Case {
    const char* sim;
    // Seconds from the start of the chosen file.
    int from, to;
  } cases[] = {{"dropping", 0, 60}, {"stalling", 0, 60}, {"good", 3600, 3660}};
  for (const Case& c : cases) {
    Collector got;
    int n = 0;
    const long id = LoggedIn(c.sim, &got, &n);
    ASSERT_GE(n, 1) << c.sim;
    // "good": an hour after the 08:00-08:30 range ends.
    const int index = std::string(c.sim) == "good" ? 2 : 0;
    // In UTC the files of "good" on this day start at 00:00, 08:00 and 08:10, the last being the
    // alarm. From index 2, offsets 3600 to 3660 ask for 09:10 to 09:11, where source 1 has no
    // recording.
    const long h = g_api.PlayBackByFileIndex(id, 0, index, c.from, c.to, 0, 0);
    // Even a replay bound to fail gets a handle; the failure shows later, as a negative
    // percentage.
    ASSERT_GT(h, 0) << c.sim;
    ASSERT_TRUE(Ends(h)) << c.sim;
    EXPECT_LT(Percent(h), 0) << c.sim;
    // Failed replays are stopped too, before the collector that their callback writes to goes out
    // of scope with this iteration.
    g_api.PlayBackControl(h, LINKWELL_PLAYBACK_STOP);
  }
}

}  // namespace
