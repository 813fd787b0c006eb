// The real libLinkwell.so, loaded at run time, driving ONVIF recorders
// (device type 5) made of canned SOAP answers and a replay server on
// loopback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "devices/linkwell/linkwell_api.h"
#include "devices/linkwell/testing/loaded_linkwell.h"
#include "devices/onvif/testing/onvif_device.h"
#include "devices/onvif/testing/rtsp_server.h"
#include "devices/onvif/testing/tls_identity.h"
#include "devices/onvif/testing/video_source.h"
#include "platform/local_time.h"
#include "platform/program_folder.h"
#include "platform/testing/local_time.h"
#include "platform/testing/test_folder.h"
#include "platform/testing/wait_for.h"
#include "platform/utc_text.h"
#include "platform/window_messages.h"

namespace {

using onvif::testing::TestDevice;
using onvif::testing::TestOnvifDevice;
using onvif::testing::TestRecording;
using onvif::testing::TestRtspServer;

// Drives the loaded library through its C functions against recorders that live in the test
// process: a TestOnvifDevice for the SOAP answers and, where video is needed, a TestRtspServer for
// the replay. The table of functions is filled once for the suite, and each test runs between its
// own Init and DeInit. A replay test adds the camera by its loopback port, sets the data callback,
// logs in, searches a day and plays a file by its index in that search. The bytes collected on the
// way are decoded and compared with the frames of the source clip.
linkwell::testing::LinkwellApi g_api{};

std::int64_t Utc(const char* text) {
  return *platform::ParseUtcDateTime(text);
}

// Gathers the bytes of a playback. The library takes a plain function pointer, so the object
// travels as the user argument; the lock is there because data can arrive while the test is
// waiting.
struct Collector {
  std::mutex mutex;
  std::vector<std::uint8_t> bytes;
  static void Callback(long, const unsigned char* data, unsigned int n, long, void* user) {
    auto* self = static_cast<Collector*>(user);
    std::lock_guard lock(self->mutex);
    self->bytes.insert(self->bytes.end(), data, data + n);
  }
};

// Records the connection notices. Callback leaves its first argument unused and has no object to
// write to, so the list is static and outlives a single test.
struct Offline {
  static inline std::mutex mutex;
  static inline std::vector<std::pair<long, int>> calls;
  static void Callback(void*, long id, int state) {
    std::lock_guard lock(mutex);
    calls.emplace_back(id, state);
  }
};

class LinkwellOnvifTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(linkwell::testing::LoadLinkwell(&g_api)); }

  void SetUp() override {
    ASSERT_EQ(g_api.Init(), 1);
    ASSERT_EQ(g_api.InitDeviceType(LINKWELL_ONVIF_DEVICE), 1);
    // The list is shared by the tests of this process, so notices of an earlier one would spoil
    // the count of calls.
    std::lock_guard lock(Offline::mutex);
    Offline::calls.clear();
  }
  // Undoes SetUp in reverse order. Several tests leave their device logged in, so DeInit has to
  // succeed in that state as well.
  void TearDown() override {
    g_api.DeInitDeviceType(LINKWELL_ONVIF_DEVICE);
    EXPECT_EQ(g_api.DeInit(), 1);
  }

  static long Add(std::uint16_t port, const char* password, const char* address = "127.0.0.1") {
    DeviceAddRecord rec{};
    std::strcpy(rec.szName, "nvr");
    std::strcpy(rec.szAddress, address);
    std::strcpy(rec.szUser, "admin");
    std::strncpy(rec.szPassword, password, sizeof(rec.szPassword) - 1);
    rec.wPort = port;
    rec.wDeviceType = LINKWELL_ONVIF_DEVICE;
    return g_api.AddDevice(rec);
  }

  static int Percent(long handle) {
    int p = 0;
    g_api.GetPlaybackStatus(handle, LINKWELL_STATUS_PERCENT, &p, 0);
    return p;
  }

  // Seconds [from, to] of a file of the last search, replayed to its end
  // and decoded.
  static onvif::testing::FileFrames Replayed(long id, int index, int from, int to, Collector* got) {
    {
      // One collector serves all replays of a device, so the bytes of the one before must go
      // before the next starts, or the decoded file would begin with them.
      std::lock_guard lock(got->mutex);
      got->bytes.clear();
    }
    const long h = g_api.PlayBackByFileIndex(id, 0, index, from, to, 0, 0);
    EXPECT_GT(h, 0);
    // A negative percentage ends the wait too, so a failed playback shows up at the check for 100
    // at once and not after 20 seconds.
    EXPECT_TRUE(
        platform::testing::WaitFor([&] { return Percent(h) == 100 || Percent(h) < 0; }, 20000));
    EXPECT_EQ(Percent(h), 100);
    EXPECT_EQ(g_api.PlayBackControl(h, LINKWELL_PLAYBACK_STOP), 1);
    // The decoder reads a file by its path, so the piece passes through a temporary one that is
    // removed after decoding.
    char path[] = "/tmp/linkwell-onvif-XXXXXX";
    const int fd = mkstemp(path);
    {
      std::lock_guard lock(got->mutex);
      EXPECT_EQ(write(fd, got->bytes.data(), got->bytes.size()),
                static_cast<ssize_t>(got->bytes.size()));
    }
    close(fd);
    auto frames = onvif::testing::DecodeFile(path);
    unlink(path);
    return frames;
  }
};

// One camera whose recording holds the clip, 12 s from t0, on the night of
// the autumn change of clocks (02:30 local time is there twice).
TestDevice Camera(std::int64_t t0, const std::string& replayUri) {
  TestDevice d;
  d.clockOffset = -90;
  d.replayUri = replayUri;
  TestRecording r;
  r.token = "RecYard";
  r.sourceId = "VideoSource_1";
  r.sourceName = "Yard camera";
  // The 12 seconds match the clips of 120 frames used below, 10 frames a second, so second s of
  // the recording begins at frame 10 * s.
  r.data = {{t0, t0 + 12}};
  // Motion goes on at second 3 and off at second 7; the search reports that span as a file of its
  // own, after the recording's.
  r.events = {{"tns1:VideoSource/MotionAlarm", t0 + 3, true},
              {"tns1:VideoSource/MotionAlarm", t0 + 7, false}};
  d.recordings = {r};
  return d;
}

// The pins of OnvifTrust.ini are read from the data folder (recolta-host
// --folder), which the service can write, not the installed one.
TEST_F(LinkwellOnvifTest, TheTrustFileIsReadFromTheDataFolder) {
  TestDevice d = Camera(Utc("2024-10-27T00:30:00Z"), "");
  // Nobody vouches for a self-signed certificate, so the login can only succeed through the pin of
  // its key.
  d.tls = onvif::testing::SelfSigned("recorder.test");
  const std::string pin = d.tls->keySha256;
  TestOnvifDevice device(d);
  platform::testing::TestFolder data;
  platform::SetDataFolder(data.Path());
  LinkwellDeviceInfo info{};
  const long unpinned = Add(device.port(), "secret", "https://127.0.0.1");
  EXPECT_EQ(g_api.Login(unpinned, &info), 0);
  EXPECT_EQ(g_api.GetLastError(unpinned, nullptr, 0), LINKWELL_LOGIN_TLS_REFUSED);
  // Written after the first login was refused, with no new Init in between: the second login has
  // to pick the file up while the library is running.
  data.Write("OnvifTrust.ini", "[https://127.0.0.1]\nSha256=" + pin + "\n");
  const long pinned = Add(device.port(), "secret", "https://127.0.0.1");
  EXPECT_EQ(g_api.Login(pinned, &info), 1);
  // The folder is a setting of the whole process; it is put back so that later tests don't look
  // into this test's folder.
  platform::SetDataFolder("");
}

TEST_F(LinkwellOnvifTest, LoginRightAndWrong) {
  TestOnvifDevice device(Camera(Utc("2024-10-27T00:30:00Z"), ""));
  LinkwellDeviceInfo info{};
  const long good = Add(device.port(), "secret");
  ASSERT_GT(good, 0);
  ASSERT_EQ(g_api.Login(good, &info), 1);
  EXPECT_EQ(info.wChannelCount, 1);
  EXPECT_STREQ(info.szChannelName[0], "Yard camera");
  EXPECT_EQ(info.wAlarmInCount, 0);

  LinkwellDeviceInfo refused{};
  // The same recorder added a second time gets an id and a login state of its own, so the wrong
  // password leaves the first device logged in.
  const long bad = Add(device.port(), "guess");
  EXPECT_EQ(g_api.Login(bad, &refused), 0);
  // Starts at a value the call doesn't store, so the 0 checked below proves that the count was
  // written despite the failure.
  int n = -1;
  // Not logged in: the search fails, told apart from an empty one.
  EXPECT_EQ(g_api.FindRecFile(bad, 0, 255, platform::testing::Fields(2024, 10, 27),
                              platform::testing::Fields(2024, 10, 27, 23, 59, 59), &n),
            -1);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(g_api.Logout(good), 1);
}

TEST_F(LinkwellOnvifTest, SearchAndReplayOfAFile) {
  platform::testing::ScopedTimeZone zone("Europe/Berlin");
  const std::int64_t t0 = Utc("2024-10-27T00:30:00Z");  // 02:30 CEST, before the change
  const auto clip = onvif::testing::EncodeClip(120, 10, 15);
  TestRtspServer rtsp(clip, t0);
  TestOnvifDevice device(Camera(t0, rtsp.Url()));
  LinkwellDeviceInfo info{};
  const long id = Add(device.port(), "secret");
  Collector got;
  ASSERT_EQ(g_api.SetPlaybackCallBack(id, &Collector::Callback, &got, 0, 0), 1);
  ASSERT_EQ(g_api.Login(id, &info), 1);

  unsigned int days = 0;
  ASSERT_EQ(g_api.SearchYMD(id, 0, platform::testing::Fields(2024, 10, 1), &days), 1);
  // Day d of the month is bit d - 1, so the 27th is bit 26.
  EXPECT_EQ(days, 1u << 26);

  int n = 0;
  ASSERT_EQ(g_api.FindRecFile(id, 0, 255, platform::testing::Fields(2024, 10, 27),
                              platform::testing::Fields(2024, 10, 27, 23, 59, 59), &n),
            2);
  EXPECT_EQ(n, 2);
  RecFileInfo file{};
  ASSERT_EQ(g_api.GetRecFileInfo(id, 0, 0, &file), 1);
  EXPECT_EQ(file.wRecordType, 0);
  EXPECT_EQ(file.stStart.wHour, 2);
  EXPECT_EQ(file.stStart.wMinute, 30);
  // Days of the week count from Sunday as 0, and 27 October 2024 is a Sunday.
  EXPECT_EQ(file.stStart.wDayOfWeek, 0);
  EXPECT_EQ(file.stEnd.wSecond, 12);
  RecFileInfo motion{};
  ASSERT_EQ(g_api.GetRecFileInfo(id, 0, 1, &motion), 1);
  EXPECT_EQ(motion.wRecordType, 3);
  EXPECT_EQ(motion.stStart.wSecond, 3);
  // Each event search opened on the recorder must also be ended, or it would hold on to the
  // recorder's search sessions.
  EXPECT_EQ(device.endSearches(), device.findEvents());

  // Offsets are whole seconds, the last one included (up to the frame on
  // the next second), and a piece ends no later than its file.
  const struct {
    int from, to;
    const char* range;
    std::size_t firstFrame, lastFrame;
  } replays[] = {
      {2, 5, "clock=20241027T003002Z-20241027T003006Z", 15, 60},
      {7, 12, "clock=20241027T003007Z-20241027T003012Z", 60, 119},
  };
  // For offsets 2 to 5 the range ends at second 6, since second 5 is played in full. Second 2 is
  // frame 20, but decoding needs the keyframe before it, and with one every 15 frames that is
  // frame 15; the end is frame 60. For 7 to 12 the end would be second 13 and is held to the
  // file's 12, so the last frame is 119.
  for (const auto& r : replays) {
    const auto frames = Replayed(id, 0, r.from, r.to, &got);
    EXPECT_EQ(rtsp.LastPlayHeader("range"), r.range);
    EXPECT_TRUE(frames.firstIsKeyframe);
    EXPECT_EQ(frames.sums, onvif::testing::DecodedSums(clip, r.firstFrame, r.lastFrame)) << r.range;
  }

  // A range the recorder does not hold is refused as the replay starts.
  rtsp.SetFaults({});
  // The file is 12 seconds long, so these offsets lie beyond it. The start still returns a handle,
  // and the refusal only shows in the percentage.
  const long late = g_api.PlayBackByFileIndex(id, 0, 0, 200, 260, 0, 0);
  ASSERT_GT(late, 0);
  // 0 is also what a playback reads before it has got anywhere, so the test waits for it to change
  // before looking at the sign.
  ASSERT_TRUE(platform::testing::WaitFor([&] { return Percent(late) != 0; }));
  EXPECT_LT(Percent(late), 0);
  g_api.PlayBackControl(late, LINKWELL_PLAYBACK_STOP);
}

// A recording over midnight is a file of each day: the first day's ends at
// 23:59:59 and its replay holds that second, up to the next day's first
// frame, where the second day's file begins.
TEST_F(LinkwellOnvifTest, TheDaysFilesOfARecordingOverMidnightMeet) {
  platform::testing::ScopedTimeZone zone("UTC");
  const std::int64_t t0 = Utc("2024-10-26T23:59:54Z");
  const auto clip = onvif::testing::EncodeClip(120, 10, 15);
  TestRtspServer rtsp(clip, t0);
  TestDevice d = Camera(t0, rtsp.Url());
  // Without the motion events each day's search finds exactly one file, which is then index 0.
  d.recordings[0].events.clear();
  TestOnvifDevice device(d);
  LinkwellDeviceInfo info{};
  const long id = Add(device.port(), "secret");
  Collector got;
  ASSERT_EQ(g_api.SetPlaybackCallBack(id, &Collector::Callback, &got, 0, 0), 1);
  ASSERT_EQ(g_api.Login(id, &info), 1);
  // The recording runs from 23:59:54 to 00:00:06. The first day's file ends at 23:59:59, offset 5,
  // and its replay goes one second further, to midnight and frame 60. The second day's file starts
  // at that same frame, which is a keyframe (4 * 15), so nothing earlier is sent.
  const struct {
    int day;
    int lastOffset;  // the file's end, from its start
    const char* range;
    std::size_t firstFrame, lastFrame;
  } days[] = {
      {26, 5, "clock=20241026T235954Z-20241027T000000Z", 0, 60},
      {27, 6, "clock=20241027T000000Z-20241027T000006Z", 60, 119},
  };
  for (const auto& day : days) {
    int n = 0;
    // An index refers to the latest search, so each day is searched right before its file is read
    // and played.
    ASSERT_EQ(g_api.FindRecFile(id, 0, 255, platform::testing::Fields(2024, 10, day.day),
                                platform::testing::Fields(2024, 10, day.day, 23, 59, 59), &n),
              1);
    RecFileInfo file{};
    ASSERT_EQ(g_api.GetRecFileInfo(id, 0, 0, &file), 1);
    EXPECT_EQ(platform::SystemTimeToTime(file.stEnd) - platform::SystemTimeToTime(file.stStart),
              day.lastOffset);
    const auto frames = Replayed(id, 0, 0, day.lastOffset, &got);
    EXPECT_EQ(rtsp.LastPlayHeader("range"), day.range);
    EXPECT_EQ(frames.sums, onvif::testing::DecodedSums(clip, day.firstFrame, day.lastFrame))
        << day.range;
  }
}

TEST_F(LinkwellOnvifTest, ASilentRecorderGoesOfflineAndLogsInAgain) {
  TestOnvifDevice device(Camera(Utc("2024-10-27T00:30:00Z"), ""));
  platform::QueueSink window;
  ASSERT_EQ(g_api.RegisterMsgCallback(window.Handle(), WM_LINKWELL_NOTIFY, &Offline::Callback), 1);
  LinkwellDeviceInfo info{};
  const long id = Add(device.port(), "secret");
  ASSERT_EQ(g_api.Login(id, &info), 1);
  // From here the recorder fails its requests. The test makes no call itself, so the notice has to
  // come from the library's own keep-alive.
  device.Fail(true);
  const auto msg = window.Wait(30000);  // the next keep-alive finds it gone
  ASSERT_TRUE(msg);
  EXPECT_EQ(msg->wParam, static_cast<platform::WPARAM>(id));
  EXPECT_EQ(msg->lParam, 0);
  // The notice only waits in the window's queue; Offline::Callback runs when the message is handed
  // back to the library, as a program's window procedure would do.
  EXPECT_EQ(g_api.MessageProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam), 1);
  {
    std::lock_guard lock(Offline::mutex);
    ASSERT_EQ(Offline::calls.size(), 1u);
    EXPECT_EQ(Offline::calls[0], std::make_pair(id, 0));
  }
  EXPECT_EQ(g_api.Login(id, &info), 0);
  device.Fail(false);
  // The same id logs in again once the recorder answers, without being added anew.
  EXPECT_EQ(g_api.Login(id, &info), 1);
  EXPECT_EQ(g_api.Logout(id), 1);
  // Neither the login that failed nor the logout may post a further notice; only the loss of a
  // logged-in recorder does.
  EXPECT_TRUE(window.TakeAll().empty());
}

}  // namespace
