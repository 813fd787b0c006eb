// Loads the real libLinkwell.so through the platform loader and drives it
// against simulated recorders on loopback.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <thread>
#include <vector>

#include "devices/linkwell/linkwell_api.h"
#include "devices/linkwell/testing/loaded_linkwell.h"
#include "devices/protocol/auth.h"
#include "devices/protocol/frame.h"
#include "devices/protocol/messages.h"
#include "devices/protocol/socket.h"
#include "devices/protocol/testing/tamper_proxy.h"
#include "devices/protocol/testing/test_login.h"
#include "platform/sync.h"
#include "platform/testing/test_folder.h"
#include "platform/testing/wait_for.h"
#include "platform/window_messages.h"
#include "simulators/recorder_sim/recorder.h"

namespace {

using recorder_sim::Faults;
using recorder_sim::Recorder;
using recorder_sim::RecorderConfig;
using recorder_sim::RecordFile;

// Exercises a recorder client library from the outside: calls go through g_api, one table of entry
// points that the suite fills once and the tests share. The fixture brings up the library and
// device types 0 to 4 before a test and takes them down after it. A typical test starts a
// simulated recorder, adds a device, sets its data callback, logs in, searches a day and then
// plays a file by its index in that search. Playback bytes arrive on a library thread, so
// collectors use locks or atomics and tests poll with WaitFor. A lost connection is posted to a
// window sink and reaches its callback through MessageProcedure.
linkwell::testing::LinkwellApi g_api{};

// Month and year are fixed, so tests name only a day. wDayOfWeek stays 0 here, so the 5 that a
// search reports for the 18th must have been worked out on the way and cannot be an echo of this
// input.
platform::SYSTEMTIME Time(int d, int h, int mi, int s) {
  platform::SYSTEMTIME t{};
  t.wYear = 2026;
  t.wMonth = 12;
  t.wDay = static_cast<platform::WORD>(d);
  t.wHour = static_cast<platform::WORD>(h);
  t.wMinute = static_cast<platform::WORD>(mi);
  t.wSecond = static_cast<platform::WORD>(s);
  return t;
}

platform::SYSTEMTIME DayStart(int d) {
  return Time(d, 0, 0, 0);
}
// The last millisecond of the day, so that DayStart and DayEnd together span a file that ends at
// 23:59:59.
platform::SYSTEMTIME DayEnd(int d) {
  auto t = Time(d, 23, 59, 59);
  t.wMilliseconds = 999;
  return t;
}

using platform::testing::WaitFor;

// Collects what the data callback delivers.
struct Collector {
  // The callback appends on a library thread while the test reads, so the vector is touched only
  // under this lock.
  platform::Mutex mutex;
  std::vector<std::uint8_t> bytes GUARDED_BY(mutex);
  // Mirrors bytes.size() as an atomic, so a WaitFor condition can poll it without taking the
  // mutex.
  std::atomic<std::size_t> size{0};
  std::atomic<long> lastHandle{0};
  std::atomic<bool> onCallerThread{false};
  // Taken at construction: build the Collector on the thread that makes the API calls, or
  // onCallerThread compares against the wrong thread.
  std::thread::id caller = std::this_thread::get_id();

  // Static because the library takes a plain function pointer; the collector itself travels in
  // user. The block is copied out, so nothing here depends on the buffer once the callback has
  // returned.
  static void Callback(long handle, const unsigned char* data, unsigned int n, long p4,
                       void* user) {
    auto* self = static_cast<Collector*>(user);
    EXPECT_EQ(p4, 0);
    platform::LockGuard lock(self->mutex);
    self->bytes.insert(self->bytes.end(), data, data + n);
    // Stored after the insert and still under the lock, so a test that sees a size and then calls
    // Take gets at least that many bytes.
    self->size = self->bytes.size();
    self->lastHandle = handle;
    if (std::this_thread::get_id() == self->caller) self->onCallerThread = true;
  }
  // Hands out a copy and clears nothing: a second call returns the same bytes again, plus whatever
  // came in between.
  std::vector<std::uint8_t> Take() {
    platform::LockGuard lock(mutex);
    return bytes;
  }
};

// The offline notifications that reach the connection callback.
struct ConnectionLog {
  // RegisterMsgCallback takes no user pointer, so the log has to be static. It outlives a single
  // test, which is why SetUp empties it.
  static inline platform::Mutex mutex;
  static inline std::vector<std::pair<long, int>> calls GUARDED_BY(mutex);
  static void Callback(void* p1, long id, int state) {
    EXPECT_EQ(p1, nullptr);
    platform::LockGuard lock(mutex);
    calls.emplace_back(id, state);
  }
};

// The recordings the tests count on. On the 18th channel 0 has index 0, type 2, with 360000 bytes
// over 3600 s (100 bytes a second), and index 1, type 3, with 90000 bytes over 1800 s (50 a
// second); a third file lies on the 19th. Channel 1 has one file of 4000000 bytes, channels 2 and
// 3 have none. Changing a size, type or time here shifts expected numbers throughout the tests.
RecorderConfig FourChannels(std::uint16_t deviceType = 1) {
  RecorderConfig c;
  c.name = "front";
  c.deviceType = deviceType;
  c.user = "operator";
  // The recorder holds a verifier made from the user and password, so these two strings must stay
  // equal to the ones AddAndLogin sends.
  c.verifier = recorder_sim::CheapVerifier("operator", "s3cret pass");
  c.channels.resize(4);
  // Channels 1 and 3 keep empty names on purpose: the login test checks that such names arrive
  // empty.
  c.channels[0].name = "Door";
  c.channels[2].name = "Yard";
  c.channels[0].files.push_back(
      recorder_sim::MakeGeneratedFile(0, 2, Time(18, 8, 0, 0), Time(18, 9, 0, 0), "IMKH", 360000));
  c.channels[0].files.push_back(recorder_sim::MakeGeneratedFile(
      0, 3, Time(18, 10, 0, 0), Time(18, 10, 30, 0), "IMKH", 90000));
  c.channels[0].files.push_back(
      recorder_sim::MakeGeneratedFile(0, 2, Time(19, 1, 0, 0), Time(19, 2, 0, 0), "IMKH", 1000));
  // Runs from 00:00:00 to 23:59:59, which is 86399 seconds and not 86400; that is the divisor in
  // the byte counts of its sub-ranges.
  c.channels[1].files.push_back(recorder_sim::MakeGeneratedFile(
      1, 0, Time(18, 0, 0, 0), Time(18, 23, 59, 59), "DHAV", 4000000));
  return c;
}

// Surrounds a test with library start and shutdown and offers the shared ways to add a device, log
// in and read progress. The folder is a member, so it still exists while TearDown shuts the
// library down.
class LinkwellTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(linkwell::testing::LoadLinkwell(&g_api)); }

  void SetUp() override {
    ASSERT_FALSE(folder_.Path().empty());
    // Stops here if loading left the table empty, before anything calls through a null pointer.
    ASSERT_NE(g_api.Init, nullptr);
    // A fatal assertion inside InitLibrary returns only from InitLibrary; the wrapper is what
    // makes SetUp stop as well.
    ASSERT_NO_FATAL_FAILURE(InitLibrary());
    platform::LockGuard lock(ConnectionLog::mutex);
    ConnectionLog::calls.clear();
  }

  void TearDown() override {
    // Results are not checked, because a test may already have switched a type off itself, as the
    // AddDevice test does with type 3.
    for (int t = 0; t <= 4; ++t) g_api.DeInitDeviceType(t);
    // A test that calls DeInit in its body therefore runs InitLibrary again before it ends.
    EXPECT_EQ(g_api.DeInit(), 1);
  }

  // The library and every device type ready, as at the start of each test.
  static void InitLibrary() {
    ASSERT_EQ(g_api.Init(), 1);
    // Types 0 to 4 only. Type 5 stays off, and the AddDevice test depends on that.
    for (int t = 0; t <= 4; ++t) ASSERT_EQ(g_api.InitDeviceType(t), 1);
  }

  // A device on loopback at that port, named after it unless told: the key
  // its recorder shows on the first login is pinned for that name.
  static long Add(std::uint16_t port, std::uint16_t deviceType, const char* user,
                  const char* password, std::string name = "") {
    // The record starts zeroed and the copies stop one short of their arrays, so a name that is
    // too long is cut and still ends in a zero.
    DeviceAddRecord rec{};
    // Two recorders running at once have different ports and so get different names, for example
    // "front 40001" and "front 40002". Under one shared name the second recorder's key would be
    // held against the first one's pin.
    if (name.empty()) name = "front " + std::to_string(port);
    std::strncpy(rec.szName, name.c_str(), sizeof(rec.szName) - 1);
    std::strcpy(rec.szAddress, "127.0.0.1");
    std::strncpy(rec.szUser, user, sizeof(rec.szUser) - 1);
    std::strncpy(rec.szPassword, password, sizeof(rec.szPassword) - 1);
    rec.wPort = port;
    rec.wDeviceType = deviceType;
    return g_api.AddDevice(rec);
  }
  static long Add(const Recorder& r, std::uint16_t deviceType, const char* user,
                  const char* password) {
    return Add(r.Port(), deviceType, user, password);
  }

  // Uses EXPECT because googletest's ASSERT macros need a function that returns void. A failed
  // login is recorded but the id is still returned, so the caller carries on with it. The callback
  // is set before the login, so it is in place before any playback can start.
  static long AddAndLogin(const Recorder& r, LinkwellDeviceInfo& info, Collector* collector) {
    const long id = Add(r, r.Config().deviceType, "operator", "s3cret pass");
    EXPECT_GT(id, 0);
    if (collector) {
      EXPECT_EQ(g_api.SetPlaybackCallBack(id, &Collector::Callback, collector, 0, 0), 1);
    }
    EXPECT_EQ(g_api.Login(id, &info), 1);
    return id;
  }

  // Reads progress from the output value and ignores the return code: 0 to 99 while running, 100
  // when complete, negative after an error or for a handle the library does not know. Waits for
  // 100 should also consider the negative case, or a failed playback runs to the timeout.
  static int Percent(long handle) {
    int p = 0;
    g_api.GetPlaybackStatus(handle, 1, &p, 0);
    return p;
  }

  // Where the library keeps the recorder keys it pinned.
  platform::testing::TestProgramFolder folder_;
};

// No recorder is contacted here: an add is judged by the record and the enabled types alone.
TEST_F(LinkwellTest, AddDeviceNeedsAnEnabledTypeAndAnAddress) {
  Recorder r(FourChannels());
  DeviceAddRecord rec{};
  std::strcpy(rec.szAddress, "127.0.0.1");
  rec.wDeviceType = 5;  // ONVIF, not enabled here
  EXPECT_EQ(g_api.AddDevice(rec), -1);
  // Type 5 was refused only because it was off; type 6 cannot even be enabled, so the add is
  // refused after the attempt too.
  rec.wDeviceType = 6;
  EXPECT_EQ(g_api.InitDeviceType(6), 0);
  EXPECT_EQ(g_api.AddDevice(rec), -1);
  ASSERT_EQ(g_api.InitDeviceType(5), 1);
  rec.wDeviceType = 5;
  EXPECT_GT(g_api.AddDevice(rec), 0);
  // Switched off again here because TearDown covers only types 0 to 4.
  ASSERT_EQ(g_api.DeInitDeviceType(5), 1);
  // The fixture had enabled type 3, so this refusal shows that switching a type off takes effect
  // for later adds.
  rec.wDeviceType = 3;
  ASSERT_EQ(g_api.DeInitDeviceType(3), 1);
  EXPECT_EQ(g_api.AddDevice(rec), -1);
  rec.wDeviceType = 2;
  // The same record twice gives two devices with ids of their own; adding is not keyed by content.
  const long a = g_api.AddDevice(rec);
  const long b = g_api.AddDevice(rec);
  EXPECT_GT(a, 0);
  EXPECT_NE(a, b);
  // Type 2 is still enabled and worked a moment ago, so the empty address is the only reason left
  // for a refusal.
  rec.szAddress[0] = 0;
  EXPECT_EQ(g_api.AddDevice(rec), -1);
}

// The rows run against one recorder and differ from the last, successful row in a single respect,
// so a refusal can be traced to that one difference.
TEST_F(LinkwellTest, LoginFillsTheDeviceBlockOnlyWithTheRightCredentials) {
  Recorder r(FourChannels());
  ASSERT_TRUE(r.Start());

  struct Case {
    const char* what;
    const char* user;
    const char* password;
    std::uint16_t type;
    bool refuse;
    int expected;
    int reason;  // Linkwell_GetLastError afterwards
  } cases[] = {
      {"wrong password", "operator", "s3cret-pass", 1, false, 0, LINKWELL_LOGIN_REFUSED},
      {"wrong user", "admin", "s3cret pass", 1, false, 0, LINKWELL_LOGIN_REFUSED},
      {"other device type", "operator", "s3cret pass", 4, false, 0, LINKWELL_LOGIN_REFUSED},
      {"login refused", "operator", "s3cret pass", 1, true, 0, LINKWELL_LOGIN_REFUSED},
      {"right credentials", "operator", "s3cret pass", 1, false, 1, LINKWELL_LOGIN_OK},
  };
  for (const auto& c : cases) {
    // A fresh Faults in each round clears refuseLogin again; otherwise the row after "login
    // refused" would be refused as well.
    Faults f;
    f.refuseLogin = c.refuse;
    r.SetFaults(f);
    LinkwellDeviceInfo info;
    // Filled with 0xEE so that writes can be told from leftovers: the 16-bit channel count reads
    // 0xEEEE if nobody touched it, and a zero after a successful login must have been written.
    std::memset(&info, 0xEE, sizeof(info));
    const long id = Add(r, c.type, c.user, c.password);
    ASSERT_GT(id, 0) << c.what;
    EXPECT_EQ(g_api.Login(id, &info), c.expected) << c.what;
    // Starts non-empty, so the empty text expected after a successful login has to be written by
    // GetLastError.
    char reason[64] = "x";
    EXPECT_EQ(g_api.GetLastError(id, reason, sizeof(reason)), c.reason) << c.what;
    EXPECT_EQ(reason[0] == 0, c.reason == LINKWELL_LOGIN_OK) << c.what << ": " << reason;
    if (c.expected == 1) {
      EXPECT_EQ(info.wChannelCount, 4);
      EXPECT_STREQ(info.szChannelName[0], "Door");
      EXPECT_STREQ(info.szChannelName[1], "");  // left for the engine to name
      EXPECT_STREQ(info.szChannelName[2], "Yard");
      EXPECT_STREQ(info.szChannelName[3], "");
      // Index 4 is the first slot past the four channels; it held 0xEE before, so the unused names
      // are cleared too.
      EXPECT_EQ(info.szChannelName[4][0], 0);
      EXPECT_EQ(info.wAlarmInCount, 0);
      // The last byte of the trailing part reads 0, which shows that the block is filled right to
      // its end.
      EXPECT_EQ(info.rest[sizeof(info.rest) - 1], 0);
    } else {
      EXPECT_EQ(info.wChannelCount, 0xEEEE) << c.what;  // untouched
    }
    g_api.Logout(id);
  }
  // Five logins were tried and only the last row counts as one.
  EXPECT_EQ(r.SuccessfulLogins(), 1);

  // A recorder that is not there.
  r.SetOnline(false);
  LinkwellDeviceInfo info{};
  const long offline = Add(r, 1, "operator", "s3cret pass");
  EXPECT_EQ(g_api.Login(offline, &info), 0);
  char reason[64] = "";
  EXPECT_EQ(g_api.GetLastError(offline, reason, sizeof(reason)), LINKWELL_LOGIN_UNREACHABLE);
  EXPECT_STREQ(reason, "recorder unreachable");
  // An id that was never handed out gives -1, apart from the login results, and it may be asked
  // without a buffer.
  EXPECT_EQ(g_api.GetLastError(987654, nullptr, 0), -1);
}

// FindRecFile keeps its result inside the library for that device and channel, and GetRecFileInfo
// reads it by index. A new search of the same channel replaces the old one: index 0 is the 08:00
// file of the 18th first and the file of the 19th later.
TEST_F(LinkwellTest, SearchOfOneDayGivesTheFilesWithTheirDayOfWeek) {
  Recorder r(FourChannels());
  ASSERT_TRUE(r.Start());
  LinkwellDeviceInfo info{};
  const long id = AddAndLogin(r, info, nullptr);

  int n = -1;
  // 255 matches any record type, so the type 2 and the type 3 file both count. The number comes
  // back as the result and through n.
  ASSERT_EQ(g_api.FindRecFile(id, 0, 255, DayStart(18), DayEnd(18), &n), 2);
  EXPECT_EQ(n, 2);
  RecFileInfo f;
  std::memset(&f, 0xEE, sizeof(f));
  ASSERT_EQ(g_api.GetRecFileInfo(id, 0, 1, &f), 1);
  EXPECT_EQ(f.wRecordType, 3);
  EXPECT_EQ(f.stStart.wHour, 10);
  EXPECT_EQ(f.stStart.wDayOfWeek, 5);  // 2026-12-18 is a Friday
  EXPECT_EQ(f.stEnd.wMinute, 30);
  // The struct was filled with 0xEE, so a zero here means the reserved part is written as well.
  EXPECT_EQ(f.reserved[5], 0);
  // Two files were found, so 0 and 1 are the valid indexes; one past the end and a negative one
  // give 0.
  EXPECT_EQ(g_api.GetRecFileInfo(id, 0, 2, &f), 0);
  EXPECT_EQ(g_api.GetRecFileInfo(id, 0, -1, &f), 0);

  EXPECT_EQ(g_api.FindRecFile(id, 0, 3, DayStart(18), DayEnd(18), &n), 1);
  EXPECT_EQ(g_api.FindRecFile(id, 0, 255, DayStart(19), DayEnd(19), &n), 1);
  ASSERT_EQ(g_api.GetRecFileInfo(id, 0, 0, &f), 1);
  // Days count from Sunday as 0, so Saturday the 19th is 6.
  EXPECT_EQ(f.stStart.wDayOfWeek, 6);
  // Channel 2 exists but has no recordings: the answer is 0, unlike the -1 for a search that
  // cannot be made.
  EXPECT_EQ(g_api.FindRecFile(id, 2, 255, DayStart(18), DayEnd(18), &n), 0);
  EXPECT_EQ(n, 0);
  // A search that cannot be made is no empty day.
  n = 7;
  EXPECT_EQ(g_api.FindRecFile(id, 64, 255, DayStart(18), DayEnd(18), &n), -1);
  // The count was 7 before the call and is set to 0 on failure. A caller who looks only at n
  // cannot tell this from an empty day and has to check the result.
  EXPECT_EQ(n, 0);

  unsigned int days = 0;
  ASSERT_EQ(g_api.SearchYMD(id, 0, Time(1, 0, 0, 0), &days), 1);
  // Bit d - 1 stands for day d: the 18th sets bit 17 and the 19th bit 18.
  EXPECT_EQ(days, (1u << 17) | (1u << 18));

  g_api.Logout(id);
  // Set to 7 again so that the 0 after the failed search is known to be written by the call.
  n = 7;
  EXPECT_EQ(g_api.FindRecFile(id, 0, 255, DayStart(18), DayEnd(18), &n), -1);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(g_api.FindRecFile(id + 1000, 0, 255, DayStart(18), DayEnd(18), &n), -1);
}

// A recorder may claim any size; one beyond what the range can hold is
// refused before a block is taken.
TEST_F(LinkwellTest, PlaybackClaimingMoreThanItsRangeCanHoldIsRefused) {
  struct Case {
    std::uint64_t claim;
    bool accepted;
  };
  // Both ends of the range count, so 7200 - 3600 + 1 = 3601 seconds times the allowed bytes per
  // second. The rows claim exactly that, one byte more, and the largest 64-bit value.
  const std::uint64_t limit = 3601 * LINKWELL_MAX_BYTES_PER_SECOND;  // seconds 3600..7200
  for (const Case& c : {Case{limit, true}, Case{limit + 1, false},
                        Case{std::numeric_limits<std::uint64_t>::max(), false}}) {
    auto config = FourChannels();
    config.faults.claimedTotalBytes = c.claim;
    Recorder r(config);
    ASSERT_TRUE(r.Start());
    LinkwellDeviceInfo info{};
    Collector got;
    const long id = AddAndLogin(r, info, &got);
    int n = 0;
    ASSERT_EQ(g_api.FindRecFile(id, 1, 255, DayStart(18), DayEnd(18), &n), 1);
    const long h = g_api.PlayBackByFileIndex(id, 1, 0, 3600, 7200, 0, 3);
    // A claim exactly on the limit is accepted; one byte above it already gives no handle.
    EXPECT_EQ(h > 0, c.accepted) << c.claim;
    if (c.accepted) {
      // It sends less than it claimed: an error, never 100.
      ASSERT_TRUE(WaitFor([&] { return Percent(h) < 0; })) << c.claim;
      g_api.PlayBackControl(h, -1);
    }
    g_api.Logout(id);
  }
}

TEST_F(LinkwellTest, PlaybackOfASubRangeDeliversExactlyItsBytesAndReaches100) {
  auto config = FourChannels();
  config.rateBytesPerSecond = 400'000;  // 20000-byte blocks, so progress is seen below 100
  Recorder r(config);
  ASSERT_TRUE(r.Start());
  LinkwellDeviceInfo info{};
  Collector got;
  const long id = AddAndLogin(r, info, &got);
  int n = 0;
  ASSERT_EQ(g_api.FindRecFile(id, 1, 255, DayStart(18), DayEnd(18), &n), 1);

  const long h = g_api.PlayBackByFileIndex(id, 1, 0, 3600, 7200, 0, 3);
  ASSERT_GT(h, 0);
  std::vector<int> seen;
  // Records a value only when it differs from the last one, and also ends on a negative status, so
  // a failed playback shows up at once and not as a timeout.
  ASSERT_TRUE(WaitFor([&] {
    const int p = Percent(h);
    if (seen.empty() || seen.back() != p) seen.push_back(p);
    return p >= 100 || p < 0;
  }));
  EXPECT_EQ(seen.back(), 100);
  // Sorted means progress never went backwards. More than two distinct values means at least one
  // was seen between the first and the last.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_GT(seen.size(), 2u);

  // Computed from the file's description without the library, so the comparison does not rest on
  // the code being tested.
  const auto expected =
      recorder_sim::ExpectedPlaybackBytes(config.channels[1].files[0], 3600, 7200);
  ASSERT_TRUE(expected);
  // floor(4000000 * 7200 / 86399) - floor(4000000 * 3600 / 86399)
  EXPECT_EQ(expected->size(), 333337u - 166668u);
  EXPECT_TRUE(got.Take() == *expected);
  EXPECT_EQ(got.lastHandle, h);
  EXPECT_FALSE(got.onCallerThread);

  EXPECT_EQ(g_api.PlayBackControl(h, -1), 1);
  // Stopping forgets the handle: its status becomes -1 even though it had reached 100, and a
  // second stop returns 0.
  EXPECT_EQ(Percent(h), -1);
  EXPECT_EQ(g_api.PlayBackControl(h, -1), 0);

  // The format mark opens a playback from the start.
  Collector head;
  // Replaces the first collector for this device, so the bytes of the next playback land in head
  // alone.
  ASSERT_EQ(g_api.SetPlaybackCallBack(id, &Collector::Callback, &head, 0, 0), 1);
  ASSERT_EQ(g_api.FindRecFile(id, 0, 255, DayStart(18), DayEnd(18), &n), 2);
  // Index 1 is the file from 10:00 to 10:30, of which the first 60 seconds are asked for.
  const long h2 = g_api.PlayBackByFileIndex(id, 0, 1, 0, 60, 0, 3);
  ASSERT_TRUE(WaitFor([&] { return Percent(h2) == 100; }));
  const auto bytes = head.Take();
  // 90000 bytes over 1800 s give 3000 bytes for 60 s. This must be an ASSERT, because the next
  // line steps four bytes into the vector.
  ASSERT_EQ(bytes.size(), 90000u * 60 / 1800);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "IMKH");
  g_api.PlayBackControl(h2, -1);
}

// The blocks of each playback apart, by the handle the callback names.
struct HandleCollector {
  platform::Mutex mutex;
  std::map<long, std::vector<std::uint8_t>> bytes GUARDED_BY(mutex);

  static void Callback(long handle, const unsigned char* data, unsigned int n, long, void* user) {
    auto* self = static_cast<HandleCollector*>(user);
    platform::LockGuard lock(self->mutex);
    // operator[] makes the entry when a handle's first block arrives, so handles need no
    // registration.
    auto& to = self->bytes[handle];
    to.insert(to.end(), data, data + n);
  }
  // For a handle without blocks this adds an empty entry and returns an empty vector. It may
  // change the map, which is one more reason for the lock.
  std::vector<std::uint8_t> Of(long handle) {
    platform::LockGuard lock(mutex);
    return bytes[handle];
  }
};

TEST_F(LinkwellTest, SeveralPlaybacksOfOneLoginRunAtOnceEachWithItsOwnBytes) {
  auto config = FourChannels();
  config.rateBytesPerSecond = 400'000;  // slow enough that the playbacks overlap
  Recorder r(config);
  ASSERT_TRUE(r.Start());
  LinkwellDeviceInfo info{};
  HandleCollector got;
  const long id = Add(r, r.Config().deviceType, "operator", "s3cret pass");
  ASSERT_EQ(g_api.SetPlaybackCallBack(id, &HandleCollector::Callback, &got, 0, 0), 1);
  ASSERT_EQ(g_api.Login(id, &info), 1);
  int n = 0;
  // Both channels are searched before anything plays: PlayBackByFileIndex takes an index into its
  // own channel's last search, and the second search leaves the first one's result in place.
  ASSERT_EQ(g_api.FindRecFile(id, 1, 255, DayStart(18), DayEnd(18), &n), 1);
  ASSERT_EQ(g_api.FindRecFile(id, 0, 255, DayStart(18), DayEnd(18), &n), 2);
  // Three ranges come from the same file and one from another channel, so a block credited to the
  // wrong handle would show up in the bytes. The last range is the one stopped early.
  const struct {
    int channel, index, from, to;
  } ranges[] = {{1, 0, 0, 3600}, {1, 0, 3601, 7200}, {0, 0, 0, 1800}, {1, 0, 40000, 43600}};
  std::vector<long> handles;
  for (const auto& range : ranges) {
    handles.push_back(
        g_api.PlayBackByFileIndex(id, range.channel, range.index, range.from, range.to, 0, 0));
    ASSERT_GT(handles.back(), 0);
  }
  // One stopped early leaves the others running.
  ASSERT_EQ(g_api.PlayBackControl(handles[3], -1), 1);
  // A peak of 4 shows that the playbacks overlapped and were not run one after another.
  EXPECT_EQ(r.PeakPlaybacks(), 4);
  EXPECT_EQ(r.StartedPlaybacks(), 4);
  ASSERT_TRUE(WaitFor([&] {
    return Percent(handles[0]) == 100 && Percent(handles[1]) == 100 && Percent(handles[2]) == 100;
  }));
  // Only the first three ran to their end; the stopped one is compared separately below.
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& range = ranges[i];
    const auto expected = recorder_sim::ExpectedPlaybackBytes(
        config.channels[static_cast<std::size_t>(range.channel)].files[range.index], range.from,
        range.to);
    ASSERT_TRUE(expected);
    EXPECT_TRUE(got.Of(handles[i]) == *expected) << i;
  }
  const auto stopped = got.Of(handles[3]);
  const auto whole = recorder_sim::ExpectedPlaybackBytes(config.channels[1].files[0], 40000, 43600);
  ASSERT_TRUE(whole);
  // Checked before the comparison, which walks the whole range for as many bytes as were
  // delivered. What came before the stop must be an unbroken beginning of the range, with nothing
  // lost or reordered.
  EXPECT_LT(stopped.size(), whole->size());
  EXPECT_TRUE(std::equal(stopped.begin(), stopped.end(), whole->begin()));
  for (long h : handles) g_api.PlayBackControl(h, -1);
}

// A recorder that stops sending is neither an error nor a disconnect to the library: progress
// stands still, no offline notice comes, and it is up to the caller to notice.
TEST_F(LinkwellTest, StalledPlaybackStopsMovingWhileTheConnectionStaysUp) {
  Recorder r(FourChannels());
  Faults f;
  f.stallAfterBytes = 100000;
  r.SetFaults(f);
  ASSERT_TRUE(r.Start());
  LinkwellDeviceInfo info{};
  Collector got;
  const long id = AddAndLogin(r, info, &got);
  int n = 0;
  ASSERT_EQ(g_api.FindRecFile(id, 0, 255, DayStart(18), DayEnd(18), &n), 2);
  const long h = g_api.PlayBackByFileIndex(id, 0, 0, 0, 3600, 0, 0);
  ASSERT_GT(h, 0);
  // Waits for the full 100000 bytes, so that the percentage read next is the final one.
  ASSERT_TRUE(WaitFor([&] { return got.size >= 100000; }));
  const int p = Percent(h);
  // 100000 * 100 / 360000 is 27.7, and the fraction is dropped.
  EXPECT_EQ(p, 27);  // 100000 of 360000 bytes
  // Leaves time for further blocks to arrive, so that the unchanged progress and size afterwards
  // mean something.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(Percent(h), p);
  EXPECT_EQ(got.size.load(), 100000u);
  // Still logged in: a search answers.
  EXPECT_EQ(g_api.FindRecFile(id, 0, 255, DayStart(19), DayEnd(19), &n), 1);
  EXPECT_EQ(r.ActiveConnections(), 1);
  EXPECT_EQ(g_api.PlayBackControl(h, -1), 1);
  platform::LockGuard lock(ConnectionLog::mutex);
  EXPECT_TRUE(ConnectionLog::calls.empty());
}

// The library does not call the connection callback from its own thread. It posts a message to the
// registered window, and the callback runs once the owner of that window hands the message to
// MessageProcedure.
TEST_F(LinkwellTest, DroppedConnectionIsPostedAndDeliveredThroughMessageProcedure) {
  Recorder r(FourChannels());
  Faults f;
  f.dropAfterBytes = 5000;
  r.SetFaults(f);
  ASSERT_TRUE(r.Start());
  // Stands in for the application's window: posted messages queue up here until the test takes
  // them.
  platform::QueueSink window;
  ASSERT_EQ(
      g_api.RegisterMsgCallback(window.Handle(), WM_LINKWELL_NOTIFY, &ConnectionLog::Callback), 1);
  LinkwellDeviceInfo info{};
  Collector got;
  const long id = AddAndLogin(r, info, &got);
  int n = 0;
  ASSERT_EQ(g_api.FindRecFile(id, 0, 255, DayStart(18), DayEnd(18), &n), 2);
  const long h = g_api.PlayBackByFileIndex(id, 0, 0, 0, 3600, 0, 0);
  ASSERT_GT(h, 0);

  const auto msg = window.Wait(10000);
  ASSERT_TRUE(msg);
  EXPECT_EQ(msg->message, static_cast<platform::UINT>(WM_LINKWELL_NOTIFY));
  // The device id travels in wParam, which is how MessageProcedure knows whose connection ended.
  EXPECT_EQ(msg->wParam, static_cast<platform::WPARAM>(id));
  EXPECT_EQ(msg->lParam, 0);
  {
    platform::LockGuard lock(ConnectionLog::mutex);
    EXPECT_TRUE(ConnectionLog::calls.empty());  // only inside MessageProcedure
  }
  EXPECT_EQ(g_api.MessageProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam), 1);
  {
    platform::LockGuard lock(ConnectionLog::mutex);
    ASSERT_EQ(ConnectionLog::calls.size(), 1u);
    // The callback gets the id from the message, and 0 as the state for offline.
    EXPECT_EQ(ConnectionLog::calls[0], std::make_pair(id, 0));
  }
  // 5000 of 360000 bytes came through, so the playback ends negative, and what did arrive had been
  // handed on.
  EXPECT_LT(Percent(h), 0);
  EXPECT_EQ(got.size.load(), 5000u);
  // Only the message number given at registration is handled; another number returns 0.
  EXPECT_EQ(g_api.MessageProcedure(msg->hwnd, 0x401, msg->wParam, msg->lParam), 0);
  g_api.PlayBackControl(h, -1);

  // Logging in again works once the recorder takes connections, and a
  // logout of our own posts nothing.
  r.SetFaults({});
  ASSERT_EQ(g_api.Login(id, &info), 1);
  // Also covers the new login: the sink is checked for both together on the next line.
  ASSERT_EQ(g_api.Logout(id), 1);
  EXPECT_TRUE(window.TakeAll().empty());
}

// The device is added once and its id used throughout: losing the recorder ends the connection but
// not the device, so a plain Login on the same id is enough to come back.
TEST_F(LinkwellTest, RecorderGoingOfflineIsPostedAndComesBack) {
  Recorder r(FourChannels());
  ASSERT_TRUE(r.Start());
  platform::QueueSink window;
  ASSERT_EQ(
      g_api.RegisterMsgCallback(window.Handle(), WM_LINKWELL_NOTIFY, &ConnectionLog::Callback), 1);
  LinkwellDeviceInfo info{};
  const long id = AddAndLogin(r, info, nullptr);
  // Going offline cuts the connection that is already open, which is what causes the notice, and
  // also turns new ones away.
  ASSERT_TRUE(r.SetOnline(false));
  const auto msg = window.Wait(10000);
  ASSERT_TRUE(msg);
  EXPECT_EQ(msg->wParam, static_cast<platform::WPARAM>(id));
  EXPECT_EQ(g_api.Login(id, &info), 0);
  ASSERT_TRUE(r.SetOnline(true));
  EXPECT_EQ(g_api.Login(id, &info), 1);
}

// Covers the two ways a playback can fail: at the start, where no valid handle comes back, and
// midway, where the handle stays valid but its status turns negative and it still has to be
// stopped.
TEST_F(LinkwellTest, RefusedPlaybackAndNegativeStatus) {
  Recorder r(FourChannels());
  ASSERT_TRUE(r.Start());
  LinkwellDeviceInfo info{};
  Collector got;
  const long id = AddAndLogin(r, info, &got);
  int n = 0;
  ASSERT_EQ(g_api.FindRecFile(id, 0, 255, DayStart(18), DayEnd(18), &n), 2);

  Faults f;
  f.refusePlayback = true;
  r.SetFaults(f);
  EXPECT_LT(g_api.PlayBackByFileIndex(id, 0, 0, 0, 3600, 0, 0), 0);
  // The search found two files, so index 7 points at nothing.
  EXPECT_LT(g_api.PlayBackByFileIndex(id, 0, 7, 0, 3600, 0, 0), 0);  // no such file

  f = {};
  f.negativeStatusAfterBytes = 2000;
  r.SetFaults(f);
  const long h = g_api.PlayBackByFileIndex(id, 0, 0, 0, 3600, 0, 0);
  ASSERT_GT(h, 0);
  // 2000 of 360000 bytes round down to 0 percent, so the first value other than 0 has to be the
  // error.
  ASSERT_TRUE(WaitFor([&] { return Percent(h) != 0; }));
  EXPECT_LT(Percent(h), 0);
  EXPECT_EQ(got.size.load(), 2000u);
  EXPECT_EQ(g_api.PlayBackControl(h, -1), 1);
  // The connection survives a failed playback.
  r.SetFaults({});
  const long h2 = g_api.PlayBackByFileIndex(id, 0, 1, 0, 1800, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return Percent(h2) == 100; }));
}

// The right callback holds its thread until Linkwell_Login has returned: a
// library that waited for the right inside Login would never return.
struct RightLog {
  // Set by the test right after Login returns. These fields are static because the callback's user
  // pointer is itself under test and carries a marker.
  static inline std::atomic<bool> loginReturned{false};
  // -100 is none of the rights the tests send (1, 0 and -1), so a callback that never ran cannot
  // pass for one that did.
  static inline std::atomic<int> right{-100};
  static inline std::atomic<long> id{0};
  static inline std::atomic<void*> user{nullptr};
  static inline std::atomic<bool> sawLoginReturnFirst{false};
  // Points at an event on the test's stack: the test sets it before registering the callback, and
  // a callback that is still due must have signalled before the test returns.
  static inline platform::Event* arrived = nullptr;
  static void Callback(void* p1, long id_, int right_, void* p4) {
    EXPECT_EQ(p4, nullptr);
    // Limited to 5000, so a library that waits inside Login shows up as a failed expectation and
    // not as a hang.
    sawLoginReturnFirst = WaitFor([] { return loginReturned.load(); }, 5000);
    user = p1;
    id = id_;
    right = right_;
    // Comes last, so a test woken by the event finds the other fields filled in.
    arrived->Set();
  }
};

TEST_F(LinkwellTest, RightCallbackOfAPcDvrArrivesFromALibraryThreadAfterLogin) {
  platform::Event arrived(true, false);
  RightLog::arrived = &arrived;
  int marker = 0;
  ASSERT_EQ(g_api.RegisterPCDVRRightCallBack(&RightLog::Callback, &marker), 1);
  for (int right : {1, 0, -1}) {
    auto config = FourChannels(recorder_sim::kPcDvrDevice);
    config.right = right;
    Recorder r(config);
    ASSERT_TRUE(r.Start());
    // Cleared before the login; otherwise the signal of the previous round would satisfy the wait
    // below.
    arrived.Reset();
    RightLog::loginReturned = false;
    RightLog::right = -100;
    LinkwellDeviceInfo info{};
    const long id = Add(r, 0, "operator", "s3cret pass");
    ASSERT_EQ(g_api.Login(id, &info), 1);
    // Lets the waiting callback go on. Setting this before Login would defeat the check of the
    // order.
    RightLog::loginReturned = true;
    ASSERT_TRUE(arrived.Wait(5000)) << right;
    EXPECT_TRUE(RightLog::sawLoginReturnFirst);
    EXPECT_EQ(RightLog::right, right);
    EXPECT_EQ(RightLog::id, id);
    // The pointer given at registration comes back unchanged as the callback's first argument.
    EXPECT_EQ(RightLog::user, &marker);
    g_api.Logout(id);
  }

  // Other device types get no right: a search round trip after the login
  // proves that nothing more came before its answer.
  Recorder hik(FourChannels(1));
  ASSERT_TRUE(hik.Start());
  arrived.Reset();
  LinkwellDeviceInfo info{};
  const long id = AddAndLogin(hik, info, nullptr);
  int n = 0;
  g_api.FindRecFile(id, 0, 255, DayStart(18), DayEnd(18), &n);
  // A wait of 0 only looks at the event, which the search before it has made meaningful.
  EXPECT_FALSE(arrived.Wait(0));
}

TEST_F(LinkwellTest, WithheldRightNeverArrives) {
  platform::Event arrived(true, false);
  RightLog::arrived = &arrived;
  ASSERT_EQ(g_api.RegisterPCDVRRightCallBack(&RightLog::Callback, nullptr), 1);
  // Set from the start, so that a right that did arrive would be recorded at once and not held
  // back in the callback.
  RightLog::loginReturned = true;
  auto config = FourChannels(recorder_sim::kPcDvrDevice);
  config.faults.withholdRight = true;
  Recorder r(config);
  ASSERT_TRUE(r.Start());
  LinkwellDeviceInfo info{};
  const long id = AddAndLogin(r, info, nullptr);
  // A search answered after the login proves that no right came before it.
  int n = 0;
  EXPECT_EQ(g_api.FindRecFile(id, 0, 255, DayStart(18), DayEnd(18), &n), 2);
  EXPECT_FALSE(arrived.Wait(0));
  g_api.Logout(id);

  // Switched off at run time, the next login gets its right again.
  r.SetFaults({});
  ASSERT_EQ(g_api.Login(id, &info), 1);
  EXPECT_TRUE(arrived.Wait(5000));
  EXPECT_EQ(RightLog::right, 1);
  g_api.Logout(id);  // the callback's thread is done with the event
}

// A data callback that takes its time over its third block.
struct SlowBlock {
  // The callback counts blocks from 1 and lingers in the third, so the stop happens in the middle
  // of a running playback.
  std::atomic<int> blocks{0};
  std::atomic<bool> inside{false};
  // Becomes true only after the 200 ms pause. A stopping call that returned without waiting for
  // the callback would leave it false when the test looks.
  std::atomic<bool> finished{false};
  std::atomic<bool> stopped{false};
  std::atomic<int> afterStop{0};

  static void Callback(long, const unsigned char*, unsigned int, long, void* user) {
    auto* self = static_cast<SlowBlock*>(user);
    // Read on entry, so a block whose delivery began before the stop is not counted even though it
    // ends later.
    if (self->stopped) ++self->afterStop;
    if (++self->blocks == 3) {
      self->inside = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      self->finished = true;
    }
  }
};

// Five different calls can end the delivery of data, and they owe the caller the same promise:
// once the call has returned, the callback is not running and will not be entered again, so its
// user data may go away.
TEST_F(LinkwellTest, StoppingWaitsForTheBlockBeingHandedOnAndDeliversNoMore) {
  enum class Action { StopPlayback, ClearCallback, Logout, LoginAgain, DeInit };
  for (Action action : {Action::StopPlayback, Action::ClearCallback, Action::Logout,
                        Action::LoginAgain, Action::DeInit}) {
    const int which = static_cast<int>(action);
    auto config = FourChannels();
    config.rateBytesPerSecond = 200'000;  // 10000-byte blocks, 36 of them
    Recorder r(config);
    ASSERT_TRUE(r.Start());
    platform::QueueSink window;
    // The sink belongs to this round, so it is registered anew each time. It is there to catch
    // offline notices that should not be posted.
    ASSERT_EQ(
        g_api.RegisterMsgCallback(window.Handle(), WM_LINKWELL_NOTIFY, &ConnectionLog::Callback),
        1);
    SlowBlock slow;
    LinkwellDeviceInfo info{};
    const long id = Add(r, 1, "operator", "s3cret pass");
    ASSERT_EQ(g_api.SetPlaybackCallBack(id, &SlowBlock::Callback, &slow, 0, 0), 1);
    ASSERT_EQ(g_api.Login(id, &info), 1);
    int n = 0;
    ASSERT_EQ(g_api.FindRecFile(id, 0, 255, DayStart(18), DayEnd(18), &n), 2);
    const long h = g_api.PlayBackByFileIndex(id, 0, 0, 0, 3600, 0, 0);
    ASSERT_GT(h, 0);
    // Goes on only when the third block is inside the callback, so the action below falls into its
    // pause.
    ASSERT_TRUE(WaitFor([&] { return slow.inside.load(); })) << which;

    switch (action) {
      case Action::StopPlayback:
        EXPECT_EQ(g_api.PlayBackControl(h, -1), 1);
        break;
      case Action::ClearCallback:
        // Only the delivery ends here; the playback keeps running and is expected to reach 100
        // further down.
        EXPECT_EQ(g_api.SetPlaybackCallBack(id, nullptr, nullptr, 0, 0), 1);
        break;
      case Action::Logout:
        EXPECT_EQ(g_api.Logout(id), 1);
        break;
      case Action::LoginAgain:
        // A login on a device that is already logged in ends the old connection first, and the old
        // playback with it.
        EXPECT_EQ(g_api.Login(id, &info), 1);
        break;
      case Action::DeInit:
        EXPECT_EQ(g_api.DeInit(), 1);
        break;
    }
    // Set after the action has returned, so any callback that begins from now on is counted as one
    // too many.
    slow.stopped = true;
    EXPECT_TRUE(slow.finished) << which;

    switch (action) {
      case Action::StopPlayback:
        // Blocks still on their way are dropped: a search answered after
        // them proves they were read.
        EXPECT_EQ(g_api.FindRecFile(id, 0, 255, DayStart(19), DayEnd(19), &n), 1);
        break;
      case Action::ClearCallback:
        EXPECT_TRUE(WaitFor([&] { return Percent(h) == 100; })) << which;
        g_api.PlayBackControl(h, -1);
        break;
      case Action::Logout:
      case Action::LoginAgain:
      case Action::DeInit:
        // The connection was closed under the playback, so its handle must not look finished or
        // still running.
        EXPECT_LT(Percent(h), 0) << which;
        EXPECT_TRUE(WaitFor([&] {
          return r.ActiveConnections() == (action == Action::LoginAgain ? 1 : 0);
        })) << which;
        // Closing from the client's side is no loss of the recorder and must not be announced as
        // one.
        EXPECT_TRUE(window.TakeAll().empty()) << which;
        break;
    }
    // Checked last, after the second switch has given late blocks their chance to arrive.
    EXPECT_EQ(slow.afterStop, 0) << which;
    // slow and window end with this round, so the library must have let go of them by then: DeInit
    // has done so already, and in the other cases Logout does.
    if (action == Action::DeInit) {
      ASSERT_NO_FATAL_FAILURE(InitLibrary());
    } else {
      g_api.Logout(id);
    }
  }
}

// Holds the data callback until the test lets it go.
struct HeldBlock {
  platform::Event entered{true, false};
  platform::Event release{true, false};
  static void Callback(long, const unsigned char*, unsigned int, long, void* user) {
    auto* self = static_cast<HeldBlock*>(user);
    self->entered.Set();
    // Bounded, so that a test that fails before setting release does not leave the library thread
    // stuck for good.
    self->release.Wait(10000);
  }
};

// Logs the device in and starts a playback whose first block the callback
// holds; returns once the block is held.
void HoldAPlayback(long id, HeldBlock* held) {
  LinkwellDeviceInfo info{};
  ASSERT_EQ(g_api.SetPlaybackCallBack(id, &HeldBlock::Callback, held, 0, 0), 1);
  ASSERT_EQ(g_api.Login(id, &info), 1);
  int n = 0;
  ASSERT_EQ(g_api.FindRecFile(id, 0, 255, DayStart(18), DayEnd(18), &n), 2);
  ASSERT_GT(g_api.PlayBackByFileIndex(id, 0, 0, 0, 3600, 0, 0), 0);
  ASSERT_TRUE(held->entered.Wait(10000));
}

// A device of a paced recorder logged in with a playback whose first block
// the callback holds, and a login again on a thread of its own: that login
// first ends the old connection, whose receive thread is held.
struct HeldRelogin {
  // The callback and the login thread both hold pointers into this struct, so it must outlive
  // them: a test sets release and joins the thread before leaving.
  HeldBlock held;
  // -1 until the thread's Login has returned, which tells "not finished" apart from the results 0
  // and 1.
  std::atomic<int> result{-1};
  std::thread login;
};

// Returns once the recorder saw the old connection go.
void StartHeldRelogin(Recorder& r, long id, HeldRelogin* relogin) {
  ASSERT_NO_FATAL_FAILURE(HoldAPlayback(id, &relogin->held));
  // id is copied and relogin is a pointer to the caller's object, because the thread runs on after
  // this function has returned.
  relogin->login = std::thread([relogin, id] {
    LinkwellDeviceInfo again{};
    relogin->result = g_api.Login(id, &again);
  });
  // The recorder sees the old connection close while its receive thread still sits in the
  // callback, so the new login has begun and is waiting. EXPECT is used so that the caller still
  // goes on to release and join the thread; destroying a joinable std::thread ends the program.
  EXPECT_TRUE(WaitFor([&] { return r.ActiveConnections() == 0; }));
}

// At 200000 bytes a second the 360000-byte file takes close to two seconds, so it is not over
// before the relogin begins.
RecorderConfig PacedFourChannels() {
  auto config = FourChannels();
  config.rateBytesPerSecond = 200'000;
  return config;
}

TEST_F(LinkwellTest, DeInitDuringALoginLeavesNoConnectionBehind) {
  Recorder r(PacedFourChannels());
  ASSERT_TRUE(r.Start());
  const long id = Add(r, 1, "operator", "s3cret pass");
  HeldRelogin relogin;
  ASSERT_NO_FATAL_FAILURE(StartHeldRelogin(r, id, &relogin));
  // DeInit forgets the device meanwhile.
  EXPECT_EQ(g_api.DeInit(), 1);
  // Must come before the join: the login waits for the held callback, and joining first would sit
  // there until that callback's own wait runs out.
  relogin.held.release.Set();
  relogin.login.join();

  // It did log in again, and then let the connection go.
  EXPECT_EQ(relogin.result, 0);
  // One login from HoldAPlayback and one from the thread: the recorder accepted the second even
  // though Login reported 0.
  EXPECT_TRUE(WaitFor([&] { return r.SuccessfulLogins() == 2; }));
  EXPECT_TRUE(WaitFor([&] { return r.ActiveConnections() == 0; }));
  // Restores what TearDown expects, since this test has already shut the library down.
  ASSERT_NO_FATAL_FAILURE(InitLibrary());
}

// Two logins of the same device overlap. The later one finishes first, the earlier one then finds
// a newer connection in place, and whatever the order only one connection may remain.
TEST_F(LinkwellTest, ALoginOvertakenByAnotherLeavesOneConnection) {
  Recorder r(PacedFourChannels());
  ASSERT_TRUE(r.Start());
  const long id = Add(r, 1, "operator", "s3cret pass");
  HeldRelogin relogin;
  ASSERT_NO_FATAL_FAILURE(StartHeldRelogin(r, id, &relogin));
  // A second one logs in while the first waits for the held thread.
  LinkwellDeviceInfo second{};
  EXPECT_EQ(g_api.Login(id, &second), 1);
  relogin.held.release.Set();
  relogin.login.join();

  // The overtaken login still reports success, because the device is logged in when it returns.
  EXPECT_EQ(relogin.result, 1);
  // The held playback's login, the second login and the overtaken one.
  EXPECT_TRUE(WaitFor([&] { return r.SuccessfulLogins() == 3; }));
  EXPECT_TRUE(WaitFor([&] { return r.ActiveConnections() == 1; }));
  EXPECT_EQ(g_api.Logout(id), 1);
  EXPECT_TRUE(WaitFor([&] { return r.ActiveConnections() == 0; }));
}

TEST_F(LinkwellTest, RecorderBoundsItsPlaybacksAndConnections) {
  Recorder r(FourChannels());
  Faults f;
  // Keeps playbacks from finishing, so the slots they occupy stay taken while the limit is tested.
  f.stallAfterBytes = 1000;  // every playback stays open
  r.SetFaults(f);
  ASSERT_TRUE(r.Start());
  LinkwellDeviceInfo info{};
  const long id = AddAndLogin(r, info, nullptr);
  int n = 0;
  ASSERT_EQ(g_api.FindRecFile(id, 0, 255, DayStart(18), DayEnd(18), &n), 2);
  std::vector<long> handles;
  for (int i = 0; i < 8; ++i) {
    handles.push_back(g_api.PlayBackByFileIndex(id, 0, 0, 0, 3600, 0, 0));
    EXPECT_GT(handles.back(), 0) << i;
  }
  // The ninth playback on the connection is refused, while the eight before it and the connection
  // itself stay up.
  EXPECT_LT(g_api.PlayBackByFileIndex(id, 0, 0, 0, 3600, 0, 0), 0);
  EXPECT_EQ(g_api.FindRecFile(id, 0, 255, DayStart(19), DayEnd(19), &n), 1);  // still up
  for (long h : handles) g_api.PlayBackControl(h, -1);
  g_api.Logout(id);
  // The count of 32 below includes any connection still closing, so the old one has to be gone
  // first.
  ASSERT_TRUE(WaitFor([&] { return r.ActiveConnections() == 0; }));

  std::vector<protocol::Socket> idle;
  // Plain TCP connections without a login: they take up room like any other.
  for (int i = 0; i < 32; ++i) {
    idle.push_back(protocol::ConnectTcp("127.0.0.1", r.Port(), 2000));
    ASSERT_TRUE(idle.back().Valid());
  }
  // Connecting can succeed before the recorder has taken the connection, so its own count is
  // polled.
  ASSERT_TRUE(WaitFor([&] { return r.ActiveConnections() == 32; }));
  protocol::Socket extra = protocol::ConnectTcp("127.0.0.1", r.Port(), 2000);
  ASSERT_TRUE(extra.Valid());
  std::uint8_t buf[16];
  // A result of 0 means that the other side closed the connection without sending anything.
  EXPECT_EQ(protocol::ReceiveSome(extra.Fd(), buf, sizeof(buf)), 0);  // closed at once
  EXPECT_EQ(g_api.Login(id, &info), 0);
  // A connection that ends makes room again.
  idle.pop_back();
  // The recorder notices the closed socket a little later; a login sent before the count drops to
  // 31 could still be turned away.
  ASSERT_TRUE(WaitFor([&] { return r.ActiveConnections() == 31; }));
  EXPECT_EQ(g_api.Login(id, &info), 1);
}

TEST_F(LinkwellTest, RecorderLimitsItsUsersPlaybacksOverAllItsConnections) {
  RecorderConfig config = FourChannels();
  // Lower than the eight of the test before, so that one playback on each of two connections is
  // enough to reach it.
  config.maxPlaybacks = 2;
  Recorder r(config);
  Faults f;
  f.stallAfterBytes = 1000;  // every playback stays open
  r.SetFaults(f);
  ASSERT_TRUE(r.Start());
  LinkwellDeviceInfo info{};
  // Two devices in the library but one recorder and one user, so the limit is shared between two
  // separate connections.
  const long first = AddAndLogin(r, info, nullptr);
  const long second = AddAndLogin(r, info, nullptr);
  ASSERT_TRUE(WaitFor([&] { return r.ActiveConnections() == 2; }));
  int n = 0;
  for (long id : {first, second})
    ASSERT_EQ(g_api.FindRecFile(id, 0, 255, DayStart(18), DayEnd(18), &n), 2);
  // The first 60 seconds of the 10:00 file are 3000 bytes, more than the 1000 after which the
  // recorder stalls, so such a playback stays open.
  auto play = [](long id) { return g_api.PlayBackByFileIndex(id, 0, 1, 0, 60, 0, 0); };
  const long a = play(first);
  const long b = play(second);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  // Both connections are refused although each has only one playback of its own: the two together
  // fill the limit.
  EXPECT_LT(play(first), 0);
  EXPECT_LT(play(second), 0);
  EXPECT_EQ(r.RefusedPlaybacks(), 2);
  EXPECT_EQ(r.ActivePlaybacks(), 2);
  // A stop gives the playback back before the next request is read.
  g_api.PlayBackControl(a, -1);
  // Needs no polling, because the stop and this request travel the same connection in order.
  const long c = play(first);
  EXPECT_GT(c, 0);
  g_api.PlayBackControl(b, -1);
  g_api.PlayBackControl(c, -1);
  ASSERT_TRUE(WaitFor([&] { return r.ActivePlaybacks() == 0; }));

  // A playback that ends gives it back before its end is told, so the next
  // one, on any connection, may start at once.
  r.SetFaults(Faults{});
  r.SetMaxPlaybacks(1);
  // Alternates between the connections, starting with second. With a limit of 1, a slot given back
  // too late would have the next start refused.
  for (int i = 0; i < 5; ++i) {
    const long h = play(i % 2 ? first : second);
    ASSERT_GT(h, 0) << i;
    ASSERT_TRUE(WaitFor([&] { return Percent(h) == 100; })) << i;
  }
  // Still the peak from the first part. The refusals also stay at 2, so none of the five was
  // turned away.
  EXPECT_EQ(r.PeakPlaybacks(), 2);
  EXPECT_EQ(r.RefusedPlaybacks(), 2);
}

TEST_F(LinkwellTest, TwoRecordersAtOnce) {
  auto configA = FourChannels();
  auto configB = FourChannels();
  // A different size from A's file, so the same times cover different bytes on the two recorders.
  configB.channels[1].files[0] = recorder_sim::MakeGeneratedFile(
      1, 0, Time(18, 0, 0, 0), Time(18, 23, 59, 59), "DHAV", 3000000);
  Recorder a(configA);
  Recorder b(configB);
  ASSERT_TRUE(a.Start());
  ASSERT_TRUE(b.Start());
  LinkwellDeviceInfo infoA{};
  LinkwellDeviceInfo infoB{};
  Collector gotA;
  Collector gotB;
  const long idA = AddAndLogin(a, infoA, &gotA);
  const long idB = AddAndLogin(b, infoB, &gotB);
  int n = 0;
  ASSERT_EQ(g_api.FindRecFile(idA, 1, 255, DayStart(18), DayEnd(18), &n), 1);
  ASSERT_EQ(g_api.FindRecFile(idB, 1, 255, DayStart(18), DayEnd(18), &n), 1);
  // Opposite halves of the day on the two recorders, played at the same time, so data that crossed
  // over would not match.
  const long hA = g_api.PlayBackByFileIndex(idA, 1, 0, 0, 43200, 0, 0);
  const long hB = g_api.PlayBackByFileIndex(idB, 1, 0, 43200, 86399, 0, 1);
  ASSERT_GT(hA, 0);
  ASSERT_GT(hB, 0);
  // Handles are distinct across devices too, as PlayBackControl and GetPlaybackStatus take a
  // handle without a device id.
  EXPECT_NE(hA, hB);
  ASSERT_TRUE(WaitFor([&] { return Percent(hA) == 100 && Percent(hB) == 100; }));
  EXPECT_TRUE(gotA.Take() ==
              *recorder_sim::ExpectedPlaybackBytes(configA.channels[1].files[0], 0, 43200));
  EXPECT_TRUE(gotB.Take() ==
              *recorder_sim::ExpectedPlaybackBytes(configB.channels[1].files[0], 43200, 86399));
  EXPECT_EQ(gotA.lastHandle, hA);
  EXPECT_EQ(gotB.lastHandle, hB);
}

// A recorder that logs the client in properly and then misbehaves.
class RogueRecorder {
 public:
  explicit RogueRecorder(std::vector<std::uint8_t> afterLogin)
      : listener_(protocol::ListenTcp("127.0.0.1", 0)), afterLogin_(std::move(afterLogin)) {
    // Started in the constructor body, when the listener and the bytes that Serve uses are already
    // in place.
    thread_ = std::thread([this] { Serve(); });
  }
  ~RogueRecorder() {
    // Wakes a thread still blocked in accept; without it the join would hang if no client had ever
    // connected.
    listener_.Shutdown();
    thread_.join();
  }
  // The listener asked for port 0, which lets the system choose, so the real port has to be read
  // back.
  std::uint16_t Port() const { return protocol::LocalPort(listener_); }

 private:
  void Serve() {
    protocol::Socket s(::accept(listener_.Fd(), nullptr, nullptr));
    if (!s.Valid()) return;
    protocol::FrameReader reader(s.Fd());
    protocol::FrameWriter writer(s.Fd());
    const auto login =
        protocol::testing::AcceptLogin(reader, writer, recorder_sim::CheapVerifier("u", "pw"));
    if (!login) return;
    writer.Send(protocol::Encode(protocol::LoginResult{true, login->deviceType, {"A"}}));
    // Whole frames go sealed, so that their content is what is tested;
    // broken headers go as they are.
    const auto length = [this] {
      // Puts the first four bytes together with the lowest first: {1, 0, 0, 0, 200} gives 1, and 1
      // + 4 equals its five bytes, so it is a whole frame. {0xFF, 0xFF, 0xFF, 0x7F, 10} gives
      // 2147483647 and goes out as it is.
      std::uint32_t n = 0;
      for (int i = 3; i >= 0; --i) n = n << 8 | afterLogin_[static_cast<std::size_t>(i)];
      return std::size_t{n};
    };
    // The size is tested first because length() reads bytes that a shorter vector would not have.
    if (afterLogin_.size() >= protocol::kFrameHeaderSize && length() + 4 == afterLogin_.size()) {
      writer.Send(afterLogin_);
    } else {
      protocol::SendAll(s.Fd(), afterLogin_.data(), afterLogin_.size());
    }
    // Wait for the client to hang up.
    std::uint8_t buf[256];
    // Holding the socket open makes the client the one to close; if this side closed first, the
    // test could not tell a rejected frame from an ordinary disconnect.
    while (protocol::ReceiveSome(s.Fd(), buf, sizeof(buf)) > 0) {
    }
  }

  protocol::Socket listener_;
  std::vector<std::uint8_t> afterLogin_;
  std::thread thread_;
};

TEST_F(LinkwellTest, BadFramesFromTheRecorderCloseTheConnectionAsOffline) {
  ASSERT_TRUE(protocol::InitCrypto());
  const std::vector<std::vector<std::uint8_t>> bad = {
      {0xFF, 0xFF, 0xFF, 0x7F, 10},                                 // over-long
      {0, 0, 0, 0},                                                 // empty
      {1, 0, 0, 0, 200},                                            // unknown type
      protocol::EncodeFrame(protocol::MessageType::Right, {1, 2}),  // short payload
      protocol::Encode(protocol::Share{}),                          // a client's message
      protocol::Encode(protocol::SearchResult{}),                   // a reply nobody asked for
  };
  // One sink serves all the rounds, so the id in wParam is what ties a notice to the device of its
  // round.
  platform::QueueSink window;
  ASSERT_EQ(
      g_api.RegisterMsgCallback(window.Handle(), WM_LINKWELL_NOTIFY, &ConnectionLog::Callback), 1);
  for (std::size_t i = 0; i < bad.size(); ++i) {
    RogueRecorder rogue(bad[i]);
    const long id = Add(rogue.Port(), 1, "u", "pw");
    LinkwellDeviceInfo info{};
    // The bad frame may arrive before or after Login returns; either way the
    // device ends offline and nothing crashes.
    if (g_api.Login(id, &info) == 1) {
      // Demanded only after a successful login. If the bad frame won the race and Login returned
      // 0, the search below still has to fail.
      const auto msg = window.Wait(10000);
      ASSERT_TRUE(msg) << i;
      EXPECT_EQ(msg->wParam, static_cast<platform::WPARAM>(id)) << i;
    }
    int n = 0;
    EXPECT_EQ(g_api.FindRecFile(id, 0, 255, DayStart(18), DayEnd(18), &n), -1) << i;
    EXPECT_EQ(n, 0) << i;
    g_api.Logout(id);
  }
}

TEST_F(LinkwellTest, GarbageToTheSimulatorClosesOnlyThatConnection) {
  Recorder r(FourChannels());
  ASSERT_TRUE(r.Start());
  {
    protocol::Socket s = protocol::ConnectTcp("127.0.0.1", r.Port(), 2000);
    ASSERT_TRUE(s.Valid());
    // The first four bytes read as a frame length of 4294967295, far more than follows, so the
    // recorder must give up on the length alone and not wait for the rest.
    const std::uint8_t junk[] = {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3};
    protocol::SendAll(s.Fd(), junk, sizeof(junk));
    std::uint8_t buf[16];
    EXPECT_EQ(protocol::ReceiveSome(s.Fd(), buf, sizeof(buf)), 0);  // closed by the recorder
  }
  // A complete login afterwards shows that the recorder went on serving others.
  LinkwellDeviceInfo info{};
  const long id = AddAndLogin(r, info, nullptr);
  EXPECT_EQ(info.wChannelCount, 4);
  g_api.Logout(id);
}

// Runs without a recorder: handles and ids that were never given out get a defined failure value
// from these calls.
TEST_F(LinkwellTest, UnsupportedControlsAreRefused) {
  EXPECT_EQ(g_api.PlayBackControl(12345, 1), 0);
  EXPECT_EQ(g_api.PlayBackControl(12345, -1), 0);
  // The output is overwritten with -1 as well as the result, and Percent relies on that for
  // handles that are gone.
  int p = 7;
  EXPECT_EQ(g_api.GetPlaybackStatus(12345, 1, &p, 0), -1);
  EXPECT_EQ(p, -1);
  EXPECT_EQ(g_api.SetPlaybackStatus(1, 1, 1, 0), 0);
  EXPECT_EQ(g_api.GetCurrentFrameRate(1), 0);
  EXPECT_EQ(g_api.PlayM4_SetDisplayRegion(1, 0, nullptr, 0, 1), 0);
  // A window handle of 0 is refused, so nothing is registered and the MessageProcedure call on the
  // next line has nothing to deliver.
  EXPECT_EQ(g_api.RegisterMsgCallback(0, WM_LINKWELL_NOTIFY, &ConnectionLog::Callback), 0);
  EXPECT_EQ(g_api.MessageProcedure(1, WM_LINKWELL_NOTIFY, 1, 0), 0);  // nothing registered
  EXPECT_EQ(g_api.Login(999, nullptr), 0);
}

// The recorder's verifier was made from another password. The login fails on both sides: the
// client reports 0, and the recorder does not count it either.
TEST_F(LinkwellTest, AFakeRecorderWithoutTheVerifierGetsNoLogin) {
  RecorderConfig c = FourChannels();
  c.verifier = recorder_sim::CheapVerifier("operator", "a guess");
  Recorder fake(c);
  ASSERT_TRUE(fake.Start());
  LinkwellDeviceInfo info{};
  const long id = Add(fake, 1, "operator", "s3cret pass");
  EXPECT_EQ(g_api.Login(id, &info), 0);
  EXPECT_EQ(fake.SuccessfulLogins(), 0);
  int n = 0;
  EXPECT_EQ(g_api.FindRecFile(id, 0, 255, DayStart(18), DayEnd(18), &n), -1);
}

// Sends playbacks through a proxy that alters the stream in five different ways. The library must
// neither deliver the full file nor report 100, and must treat the connection as lost.
TEST_F(LinkwellTest, AChangedDroppedRepeatedForeignOrInjectedDataFrameEndsTheConnection) {
  Recorder r(FourChannels());
  ASSERT_TRUE(r.Start());
  platform::QueueSink window;
  ASSERT_EQ(
      g_api.RegisterMsgCallback(window.Handle(), WM_LINKWELL_NOTIFY, &ConnectionLog::Callback), 1);
  // Channel 1's day file spans many data frames.
  const std::uint64_t total = 4000000;
  using protocol::testing::TamperProxy;
  using Action = TamperProxy::Action;
  for (const Action action :
       {Action::FlipBit, Action::Drop, Action::Repeat, Action::Foreign, Action::Inject}) {
    const int what = static_cast<int>(action);
    // The first connection passes untouched (and gives the foreign frame),
    // the second has its second data frame tampered with.
    TamperProxy proxy(r.Port(), {action, 1, 2});
    // The order matters: the proxy numbers its connections from 0 and acts on number 1, so the
    // untouched run has to come first.
    for (const bool tampered : {false, true}) {
      const long id = Add(proxy.Port(), 1, "operator", "s3cret pass");
      Collector got;
      ASSERT_EQ(g_api.SetPlaybackCallBack(id, &Collector::Callback, &got, 0, 0), 1);
      LinkwellDeviceInfo info{};
      ASSERT_EQ(g_api.Login(id, &info), 1);
      int n = 0;
      ASSERT_EQ(g_api.FindRecFile(id, 1, 255, DayStart(18), DayEnd(18), &n), 1);
      // The whole file, 0 to 86399 seconds, so an intact run delivers exactly the 4000000 bytes in
      // total.
      const long h = g_api.PlayBackByFileIndex(id, 1, 0, 0, 86399, 0, 0);
      ASSERT_GT(h, 0);
      EXPECT_TRUE(WaitFor([&] { return Percent(h) == 100 || Percent(h) < 0; }, 10000));
      if (!tampered) {
        EXPECT_EQ(Percent(h), 100) << what;
        EXPECT_EQ(got.size, total) << what;
        // Shows that the proxy has not acted yet, so the clean result belongs to an unaltered
        // stream.
        EXPECT_FALSE(proxy.Done()) << what;
      } else {
        // Without this check a proxy that never got to act would go unnoticed.
        EXPECT_TRUE(proxy.Done()) << what;
        EXPECT_LT(Percent(h), 0) << what;
        EXPECT_LT(got.size, total) << what;
        const auto msg = window.Wait(10000);
        ASSERT_TRUE(msg) << what;
        EXPECT_EQ(msg->wParam, static_cast<platform::WPARAM>(id));
        EXPECT_TRUE(WaitFor([&] { return proxy.OpenConnections() == 0; }, 10000)) << what;
      }
      g_api.PlayBackControl(h, -1);
      g_api.Logout(id);
    }
  }
}

TEST_F(LinkwellTest, ARecordedLoginReplayedIsRefusedByEitherSide) {
  Recorder r(FourChannels());
  ASSERT_TRUE(r.Start());
  using protocol::testing::TamperProxy;
  // The first login passes and is recorded; the second connection gets the
  // recorder's side of it played back.
  TamperProxy proxy(r.Port(), {TamperProxy::Action::ReplayLogin, 1, 0});
  const long id = Add(proxy.Port(), 1, "operator", "s3cret pass");
  LinkwellDeviceInfo info{};
  ASSERT_EQ(g_api.Login(id, &info), 1);
  int n = 0;
  // Adds a sealed request to the recording, so the replay to the recorder further down carries
  // more than the login.
  ASSERT_EQ(g_api.FindRecFile(id, 0, 255, DayStart(18), DayEnd(18), &n), 2);
  g_api.Logout(id);
  ASSERT_EQ(r.SuccessfulLogins(), 1);

  // To the client: the recorder's proof answers another share.
  ASSERT_EQ(g_api.Login(id, &info), 0);
  EXPECT_TRUE(proxy.Done());
  char reason[128] = "";
  EXPECT_EQ(g_api.GetLastError(id, reason, sizeof reason), LINKWELL_LOGIN_REFUSED);
  EXPECT_TRUE(WaitFor([&] { return proxy.OpenConnections() == 0; }, 10000));
  // Still 1: the replayed attempt did not log in at the recorder.
  EXPECT_EQ(r.SuccessfulLogins(), 1);

  // To the recorder: hello, share, proof and the sealed search, sent again
  // as they were.
  const std::vector<std::uint8_t> recorded = proxy.ClientBytes(0);
  protocol::Socket s = protocol::ConnectTcp("127.0.0.1", r.Port(), 2000);
  ASSERT_TRUE(s.Valid());
  ASSERT_TRUE(protocol::SendAll(s.Fd(), recorded.data(), recorded.size()));
  protocol::FrameReader reader(s.Fd());
  protocol::Frame frame;
  std::vector<protocol::MessageType> answers;
  while (reader.Next(frame)) answers.push_back(frame.type);
  // The recorder answers the hello and the share as it would for anybody, then closes at the old
  // proof: neither a login result nor a search answer follows.
  EXPECT_EQ(answers, (std::vector<protocol::MessageType>{protocol::MessageType::HelloReply,
                                                         protocol::MessageType::ShareReply}));
  EXPECT_EQ(r.SuccessfulLogins(), 1);
}

// Two recorders with the same user and password, and a forwarder on the way
// to the first that starts sending its connections to the second.
TEST_F(LinkwellTest, ARecorderForwardedInPlaceOfAnotherIsRefusedNamingBoth) {
  RecorderConfig north = FourChannels();
  north.name = "north";
  RecorderConfig south = north;  // even the same verifier line
  south.name = "south";
  Recorder a(north);
  Recorder b(south);
  ASSERT_TRUE(a.Start());
  ASSERT_TRUE(b.Start());
  // Name aside, the two configurations are the same, down to the verifier, so the key is what
  // tells the recorders apart.
  EXPECT_NE(a.Key(), b.Key());
  protocol::testing::TamperProxy forwarder(a.Port(), {});
  // Capitalised unlike the recorder's own "north", so the pin file shows that keys are stored
  // under the device's name.
  const long viaForwarder = Add(forwarder.Port(), 1, "operator", "s3cret pass", "North");
  const long direct = Add(b.Port(), 1, "operator", "s3cret pass", "South");
  LinkwellDeviceInfo info{};
  // The first logins pin each recorder's key under its device's name.
  ASSERT_EQ(g_api.Login(viaForwarder, &info), 1);
  ASSERT_EQ(g_api.Login(direct, &info), 1);
  // Closes the connection through the forwarder, so the next login has to open a new one and meets
  // the redirect.
  g_api.Logout(viaForwarder);
  const std::string pins = folder_.Read("RecorderKeys.ini");
  EXPECT_NE(pins.find("[North]\nKey=" + protocol::KeyText(a.Key())), std::string::npos) << pins;
  EXPECT_NE(pins.find("[South]\nKey=" + protocol::KeyText(b.Key())), std::string::npos) << pins;

  forwarder.Redirect(b.Port());
  EXPECT_EQ(g_api.Login(viaForwarder, &info), 0);
  char reason[128] = "";
  EXPECT_EQ(g_api.GetLastError(viaForwarder, reason, sizeof reason), LINKWELL_LOGIN_WRONG_RECORDER);
  // The library finds the key it was shown among its pins, which is how it can name 'South'. That
  // is why the direct device had to log in first.
  EXPECT_STREQ(reason,
               ("'North' answered with the key of 'South' (" + protocol::ShortKeyText(b.Key()) +
                "), not its own (" + protocol::ShortKeyText(a.Key()) + ")")
                   .c_str());
  EXPECT_EQ(b.SuccessfulLogins(), 1);  // the direct one only
  int n = 0;
  EXPECT_EQ(g_api.FindRecFile(viaForwarder, 0, 255, DayStart(18), DayEnd(18), &n), -1);

  // The way back to the right recorder logs in again.
  forwarder.Redirect(a.Port());
  // Also shows that the refused login left the pin alone: had it stored the other key, this
  // recorder would now be the wrong one.
  EXPECT_EQ(g_api.Login(viaForwarder, &info), 1);
  EXPECT_EQ(g_api.GetLastError(viaForwarder, reason, sizeof reason), LINKWELL_LOGIN_OK);
}

// Speaks the protocol by hand, since the library always sends its own version and could not
// produce this hello.
TEST_F(LinkwellTest, APeerOfAnotherVersionIsToldAndClosed) {
  Recorder r(FourChannels());
  ASSERT_TRUE(r.Start());
  protocol::Socket s = protocol::ConnectTcp("127.0.0.1", r.Port(), 2000);
  protocol::Hello hello;
  hello.version = protocol::kProtocolVersion + 1;
  const auto bytes = protocol::Encode(hello);
  ASSERT_TRUE(protocol::SendAll(s.Fd(), bytes.data(), bytes.size()));
  protocol::FrameReader reader(s.Fd());
  protocol::Frame frame;
  ASSERT_TRUE(reader.Next(frame));
  ASSERT_EQ(frame.type, protocol::MessageType::Refused);
  protocol::Refused refused;
  ASSERT_TRUE(protocol::Parse(frame.payload, refused));
  // The refusal carries the recorder's own version, so the peer can tell which one it would have
  // needed.
  EXPECT_EQ(refused.version, protocol::kProtocolVersion);
  EXPECT_FALSE(reader.Next(frame));  // closed
}

}  // namespace
