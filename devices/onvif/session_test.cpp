/*
 * Tests a session against a simulated recorder: building the device address, logging in, searching
 * a day or a month, and reporting a lost connection. Tests that need a recorder start one from a
 * device description, usually the two cameras below, and open a session on it. Login comes first,
 * since it gives the channel list whose positions the searches take as channel numbers. Times go
 * in as UTC and come out as local time, so the search tests fix the time zone before anything
 * else.
 */
#include "devices/onvif/session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "devices/onvif/testing/onvif_device.h"
#include "platform/testing/local_time.h"
#include "platform/testing/wait_for.h"
#include "platform/utc_text.h"

namespace onvif {
namespace {

using testing::TestDevice;
using testing::TestOnvifDevice;
using testing::TestRecording;

// Only for literals that are known to parse: the result is dereferenced without a check.
std::int64_t Utc(const char* text) {
  return *platform::ParseUtcDateTime(text);
}

// Two cameras, listed out of source order; the yard's recording stops at
// night and starts again in the morning of the day clocks go forward.
TestDevice TwoCameras() {
  TestDevice d;
  TestRecording yard;
  yard.token = "RecYard";
  yard.sourceId = "VideoSource_2";
  yard.sourceName = "Yard";
  // In Berlin the first range is 21:00 on the 30th to 03:30 on the 31st: it starts at UTC+1 and
  // ends at UTC+2, because the clocks change at 01:00Z. The second is 10:00 to 11:00.
  yard.data = {{Utc("2024-03-30T20:00:00Z"), Utc("2024-03-31T01:30:00Z")},
               {Utc("2024-03-31T08:00:00Z"), Utc("2024-03-31T09:00:00Z")}};
  yard.events = {
      // Motion from 23:50 to 00:10 local time, across midnight.
      {"tns1:VideoSource/MotionAlarm", Utc("2024-03-30T22:50:00Z"), true},
      {"tns1:VideoSource/MotionAlarm", Utc("2024-03-30T23:10:00Z"), false},
      {"tns1:Device/Trigger/DigitalInput", Utc("2024-03-31T08:15:00Z"), true},
      {"tns1:Device/Trigger/DigitalInput", Utc("2024-03-31T08:20:00Z"), false},
      // Still moving at the day's end.
      {"tns1:RuleEngine/CellMotionDetector/Motion", Utc("2024-03-31T21:30:00Z"), true},
  };
  TestRecording gate;
  gate.token = "RecGate";
  gate.sourceId = "VideoSource_1";
  gate.sourceName = "Gate";
  gate.data = {{Utc("2024-03-01T00:00:00Z"), Utc("2024-03-02T00:00:00Z")}};
  // The yard is first here but has the higher source id, so after login it is channel 1 and the
  // gate is channel 0.
  d.recordings = {yard, gate};
  return d;
}

// The count is atomic because the test reads it while the session may be reporting from another
// thread.
struct Lost {
  std::atomic<int> count{0};
};

// The default keep-alive of a minute is longer than these tests should run, so it plays no part
// unless a test shortens it. The callback keeps the raw pointer, so the Lost object must outlive
// the session.
std::unique_ptr<Session> Open(const TestOnvifDevice& device, const std::string& password,
                              Lost* lost = nullptr, int keepAliveMs = 60000) {
  Endpoint endpoint{device.DeviceUrl(), "admin", password, ""};
  SessionTiming timing;
  timing.keepAliveMs = keepAliveMs;
  timing.requestTimeoutMs = 2000;
  SessionEvents events;
  if (lost) events.lost = [lost] { ++lost->count; };
  return std::make_unique<Session>(endpoint, timing, events);
}

std::string Show(const protocol::RecordEntry& e) {
  // At most 10 digits for the type, ten fields of 5 digits and 10 separators: 70 characters and
  // the terminator.
  char buffer[96];  // room for any WORD values
  std::snprintf(buffer, sizeof buffer, "%u %02u.%02u %02u:%02u:%02u-%02u.%02u %02u:%02u:%02u",
                e.recordType, e.start.wDay, e.start.wMonth, e.start.wHour, e.start.wMinute,
                e.start.wSecond, e.end.wDay, e.end.wMonth, e.end.wHour, e.end.wMinute,
                e.end.wSecond);
  return buffer;
}

// A bare host gets its scheme from the port, https for 443 and http for 80 or 8080. A scheme
// already given wins, a trailing slash is dropped, port 0 leaves the port out, and an IPv6 address
// is put in brackets.
TEST(DeviceUrl, SchemeHostAndPort) {
  EXPECT_EQ(DeviceUrl("10.0.0.5", 80), "http://10.0.0.5:80/onvif/device_service");
  EXPECT_EQ(DeviceUrl("10.0.0.5", 443), "https://10.0.0.5:443/onvif/device_service");
  EXPECT_EQ(DeviceUrl("https://nvr.local/", 8443), "https://nvr.local:8443/onvif/device_service");
  EXPECT_EQ(DeviceUrl("http://nvr.local", 0), "http://nvr.local/onvif/device_service");
  EXPECT_EQ(DeviceUrl("::1", 8080), "http://[::1]:8080/onvif/device_service");
}

TEST(Session, LoginNamesChannelsAfterTheirSourcesInSourceOrder) {
  // Both ways of finding the recorder's services must lead to the same channel list.
  for (bool servicesFault : {false, true}) {
    TestDevice d = TwoCameras();
    d.servicesFault = servicesFault;  // GetCapabilities instead
    d.clockOffset = 7200;             // WS-Security must follow the recorder's clock
    TestOnvifDevice device(d);
    auto session = Open(device, "secret");
    std::vector<std::string> names;
    ASSERT_EQ(session->Login(&names), LoginStatus::kOk) << servicesFault;
    EXPECT_EQ(names, (std::vector<std::string>{"Gate", "Yard"}));
  }
}

TEST(Session, ASourceWithoutANameIsKnownByItsId) {
  TestDevice d = TwoCameras();
  // Entry 0 is the yard, so its id must appear in second place, where its name stood.
  d.recordings[0].sourceName.clear();
  TestOnvifDevice device(d);
  auto session = Open(device, "secret");
  std::vector<std::string> names;
  ASSERT_EQ(session->Login(&names), LoginStatus::kOk);
  EXPECT_EQ(names, (std::vector<std::string>{"Gate", "VideoSource_2"}));
}

TEST(Session, AWrongPasswordIsRefused) {
  TestOnvifDevice device(TwoCameras());
  auto session = Open(device, "guess");
  std::vector<std::string> names;
  EXPECT_EQ(session->Login(&names), LoginStatus::kRefused);
  EXPECT_TRUE(names.empty());
}

TEST(Session, ARecorderThatIsNotThereFailsTheLogin) {
  // Nothing is expected to listen on port 1 of the loopback address, so the connection fails. That
  // must be told apart from a refused password.
  Endpoint endpoint{"http://127.0.0.1:1/onvif/device_service", "admin", "secret", ""};
  Session session(endpoint, {}, {});
  std::vector<std::string> names;
  EXPECT_EQ(session.Login(&names), LoginStatus::kFailed);
}

TEST(Session, TheDayClocksGoForwardInLocalTime) {
  // Set before the session exists, so that every conversion uses Berlin time. The local day runs
  // from 23:00Z on the 30th to 21:59:59Z on the 31st, which is 23 hours.
  platform::testing::ScopedTimeZone zone("Europe/Berlin");
  TestOnvifDevice device(TwoCameras());
  auto session = Open(device, "secret");
  std::vector<std::string> names;
  ASSERT_EQ(session->Login(&names), LoginStatus::kOk);
  const auto from = platform::testing::Fields(2024, 3, 31, 0, 0, 0);
  const auto to = platform::testing::Fields(2024, 3, 31, 23, 59, 59);

  // Entries are cut to the range asked for and sorted by start across all types. The first
  // recording began at 21:00 the evening before and is shown from 00:00:00; the motion at 21:30Z
  // has no end event and is closed at 23:59:59.
  auto all = session->Search(1, kAllFiles, from, to);
  ASSERT_TRUE(all);
  std::vector<std::string> shown;
  for (const auto& e : *all) shown.push_back(Show(e));
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "0 31.03 00:00:00-31.03 03:30:00",  // from the night before
                       "3 31.03 00:00:00-31.03 00:10:00",  // motion across midnight
                       "0 31.03 10:00:00-31.03 11:00:00", "2 31.03 10:15:00-31.03 10:20:00",
                       "3 31.03 23:30:00-31.03 23:59:59",  // still moving at the end
                   }));
  for (const auto& e : *all) {
    EXPECT_EQ(e.start.wDayOfWeek, 0);  // a Sunday
  }

  // A type without files gives an empty list, not a failure. The counts are those of the list
  // above: two recordings, two motions and one digital input.
  struct Case {
    int type;
    std::size_t count;
  } cases[] = {{kContinuousFile, 2}, {kMotionFile, 2}, {kAlarmFile, 1}, {1, 0}};
  for (const Case& c : cases) {
    auto files = session->Search(1, c.type, from, to);
    ASSERT_TRUE(files) << c.type;
    EXPECT_EQ(files->size(), c.count) << c.type;
    for (const auto& f : *files) EXPECT_EQ(f.recordType, c.type);
  }
  EXPECT_GT(device.findEvents(), 0);
  // Each search opened on the recorder must also be ended there.
  EXPECT_EQ(device.endSearches(), device.findEvents());
  EXPECT_FALSE(session->Search(2, kAllFiles, from, to));  // no third channel
}

TEST(Session, ASearchThatNeverCompletesFailsAndIsStillEnded) {
  TestDevice d = TwoCameras();
  // The recorder keeps saying that more results may come, so the session has to give up by itself.
  // It then reports failure instead of a partial list, and still ends its one search.
  d.searchNeverEnds = true;
  TestOnvifDevice device(d);
  auto session = Open(device, "secret");
  std::vector<std::string> names;
  ASSERT_EQ(session->Login(&names), LoginStatus::kOk);
  EXPECT_FALSE(session->Search(1, kMotionFile, platform::testing::Fields(2024, 3, 31),
                               platform::testing::Fields(2024, 3, 31, 23, 59, 59)));
  EXPECT_EQ(device.findEvents(), 1);
  EXPECT_EQ(device.endSearches(), 1);
}

TEST(Session, MonthDaysFromTheDataRanges) {
  platform::testing::ScopedTimeZone zone("Europe/Berlin");
  TestOnvifDevice device(TwoCameras());
  auto session = Open(device, "secret");
  std::vector<std::string> names;
  ASSERT_EQ(session->Login(&names), LoginStatus::kOk);
  // Bit n-1 stands for day n: the yard recorded on the 30th and the 31st, hence bits 29 and 30.
  EXPECT_EQ(session->SearchMonth(1, 2024, 3), (1u << 29) | (1u << 30));
  // 2024-03-01 00:00Z .. 03-02 00:00Z is 01:00 on the 1st to 01:00 on the 2nd.
  EXPECT_EQ(session->SearchMonth(0, 2024, 3), 0b11u);
  EXPECT_EQ(session->SearchMonth(0, 2024, 4), 0u);
  // The month view is answered without any event search.
  EXPECT_EQ(device.findEvents(), 0);
}

TEST(Session, ASilentRecorderIsReportedLostOnce) {
  TestOnvifDevice device(TwoCameras());
  // Declared before the session, so it is destroyed after it and the callback's pointer stays
  // valid.
  Lost lost;
  auto session = Open(device, "secret", &lost, 50);
  std::vector<std::string> names;
  ASSERT_EQ(session->Login(&names), LoginStatus::kOk);
  // About four keep-alive intervals of 50 ms: a recorder that answers must not be reported lost.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(lost.count, 0);
  device.Fail(true);
  EXPECT_TRUE(platform::testing::WaitFor([&] { return lost.count == 1; }));
  // Several more intervals fail here, and the count must stay at one.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(lost.count, 1);
  session->Close();
}

}  // namespace
}  // namespace onvif
