// The registry over backends that only record what they are asked: which
// login serves a handle, what is left of a playback once its login or its
// device is gone, and what reaches the device block.
#include "devices/linkwell/device_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace linkwell {
namespace {

// What every backend of one registry answers, and what each was asked;
// backends are numbered from 1 in the order of their logins.
struct Recorders {
  bool acceptLogin = true;
  int loginError = LINKWELL_LOGIN_OK;
  std::vector<std::string> names{"Door"};
  std::optional<std::vector<protocol::RecordEntry>> files{{protocol::RecordEntry{}}};

  int made = 0;
  std::vector<int> loggedOut;                  // backend numbers
  std::vector<std::pair<int, long>> played;    // backend, handle
  std::vector<std::pair<int, long>> stopped;   // backend, handle
  std::vector<std::pair<int, long>> percents;  // backend, handle asked
  RecorderEvents events;                       // of the last backend made
};

class FakeBackend : public RecorderBackend {
 public:
  FakeBackend(Recorders& r, int number) : r_(r), number_(number) {}

  bool Login(std::vector<std::string>* channelNames) override {
    *channelNames = r_.names;
    return r_.acceptLogin;
  }
  int LastError() const override { return r_.loginError; }
  std::string LastErrorText() const override { return {}; }
  std::optional<std::vector<protocol::RecordEntry>> Search(int, int, const platform::SYSTEMTIME&,
                                                           const platform::SYSTEMTIME&) override {
    return r_.files;
  }
  std::optional<unsigned int> SearchMonth(int, const platform::SYSTEMTIME&, LastSearch&) override {
    return 1u;
  }
  bool Play(int, int, int, int, long handle) override {
    r_.played.emplace_back(number_, handle);
    return true;
  }
  void Stop(long handle) override { r_.stopped.emplace_back(number_, handle); }
  // The backend's number for a handle it plays.
  int Percent(long handle) override {
    r_.percents.emplace_back(number_, handle);
    for (const auto& [n, h] : r_.played) {
      if (n == number_ && h == handle) return number_;
    }
    return -1;
  }
  void Logout() override { r_.loggedOut.push_back(number_); }

 private:
  Recorders& r_;
  const int number_;
};

class DeviceRegistryTest : public ::testing::Test {
 protected:
  DeviceRegistryTest()
      : registry_([this](const DeviceAddRecord&, RecorderEvents events) {
          r_.events = std::move(events);
          return std::make_unique<FakeBackend>(r_, ++r_.made);
        }) {}

  void SetUp() override {
    ASSERT_TRUE(registry_.Init());
    ASSERT_TRUE(registry_.InitDeviceType(LINKWELL_HIK_DEVICE));
  }

  long Add() {
    DeviceAddRecord record{};
    record.wDeviceType = LINKWELL_HIK_DEVICE;
    std::strcpy(record.szAddress, "127.0.0.1");
    return registry_.AddDevice(record);
  }
  bool Login(long id) { return registry_.Login(id, &info_); }
  // One file found on channel 0, then played.
  long SearchAndPlay(long id) {
    const platform::SYSTEMTIME day{2024, 3, 0, 18, 0, 0, 0, 0};
    if (registry_.FindRecFile(id, 0, LINKWELL_ALL_RECORD_TYPES, day, day) != 1) return -1;
    return registry_.Play(id, 0, 0, 0, 60);
  }

  Recorders r_;
  DeviceRegistry registry_;
  LinkwellDeviceInfo info_{};
};

TEST_F(DeviceRegistryTest, AHandleReachesOnlyTheLoginThatStartedIt) {
  const long id = Add();
  ASSERT_TRUE(Login(id));
  const long first = SearchAndPlay(id);
  const long second = SearchAndPlay(id);
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(registry_.Percent(first), 1);

  EXPECT_TRUE(registry_.StopPlayback(first));
  EXPECT_EQ(r_.stopped, (std::vector<std::pair<int, long>>{{1, first}}));
  EXPECT_FALSE(registry_.StopPlayback(first));  // forgotten
  EXPECT_EQ(registry_.Percent(first), -1);
  EXPECT_EQ(r_.stopped.size(), 1u);

  // A new login of the device does not take over the handles of the old.
  ASSERT_TRUE(Login(id));
  EXPECT_EQ(r_.loggedOut, std::vector<int>{1});
  r_.percents.clear();
  EXPECT_EQ(registry_.Percent(second), -1);
  registry_.StopPlayback(second);
  EXPECT_TRUE(r_.percents.empty());
  EXPECT_EQ(r_.stopped.size(), 1u);
  const long third = SearchAndPlay(id);
  EXPECT_EQ(registry_.Percent(third), 2);
}

TEST_F(DeviceRegistryTest, RequestsWithoutTheirDeviceLoginOrSearchFail) {
  const long id = Add();
  const long unknown = id + 100;
  RecFileInfo file{};
  unsigned int days = 0;
  const platform::SYSTEMTIME month{2024, 3, 0, 1, 0, 0, 0, 0};
  EXPECT_EQ(registry_.Percent(12345), -1);
  EXPECT_FALSE(registry_.StopPlayback(12345));
  EXPECT_FALSE(registry_.Login(unknown, &info_));
  EXPECT_EQ(registry_.LastLoginError(unknown), -1);
  EXPECT_EQ(registry_.Play(unknown, 0, 0, 0, 60), -1);
  // Not logged in: nothing is asked of a backend.
  EXPECT_EQ(SearchAndPlay(id), -1);
  EXPECT_FALSE(registry_.SearchMonth(id, 0, month, &days));
  EXPECT_EQ(r_.made, 0);

  ASSERT_TRUE(Login(id));
  EXPECT_EQ(registry_.Play(id, 0, 0, 0, 60), -1);  // before any search
  ASSERT_GT(SearchAndPlay(id), 0);
  EXPECT_EQ(registry_.Play(id, 0, 1, 0, 60), -1);  // past the files found
  EXPECT_EQ(registry_.Play(id, 1, 0, 0, 60), -1);  // another channel
  // A failed search leaves the channel without files.
  r_.files.reset();
  EXPECT_EQ(SearchAndPlay(id), -1);
  EXPECT_FALSE(registry_.GetRecFileInfo(id, 0, 0, &file));
  EXPECT_EQ(registry_.Play(id, 0, 0, 0, 60), -1);
  EXPECT_EQ(r_.played.size(), 1u);
}

TEST_F(DeviceRegistryTest, APlaybackOutlivingItsDeviceIsForgotten) {
  const long id = Add();
  ASSERT_TRUE(Login(id));
  const long handle = SearchAndPlay(id);
  ASSERT_GT(handle, 0);
  int delivered = 0;
  ASSERT_TRUE(registry_.SetDataCallback(
      id,
      [](long, const unsigned char*, unsigned int, long, void* user) {
        ++*static_cast<int*>(user);
      },
      &delivered));
  const std::uint8_t block[4] = {};
  r_.events.data(handle, block, sizeof(block));
  EXPECT_EQ(delivered, 1);

  ASSERT_TRUE(registry_.DeInit());
  EXPECT_EQ(r_.loggedOut, std::vector<int>{1});
  EXPECT_EQ(registry_.Percent(handle), -1);
  EXPECT_FALSE(registry_.StopPlayback(handle));
  EXPECT_TRUE(r_.stopped.empty());
  // A block its backend still hands on after the device is gone goes
  // nowhere.
  r_.events.data(handle, block, sizeof(block));
  EXPECT_EQ(delivered, 1);
}

TEST_F(DeviceRegistryTest, LoginFillsTheBlockWithWhatFitsAndKeepsTheReason) {
  const std::string longName(40, 'n');
  struct Case {
    const char* what;
    bool accept;
    int error;
    std::vector<std::string> names;
    int loggedIn;
    int channels;
    std::string lastName;
  } cases[] = {
      {"accepted",
       true,
       LINKWELL_LOGIN_OK,
       {"Door", "", longName},
       1,
       3,
       std::string(LINKWELL_CHANNEL_NAME_SIZE - 1, 'n')},
      {"more channels than the block holds", true, LINKWELL_LOGIN_OK,
       std::vector<std::string>(LINKWELL_MAX_CHANNELS + 6, "c"), 1, LINKWELL_MAX_CHANNELS, "c"},
      {"refused", false, LINKWELL_LOGIN_REFUSED, {"Door"}, 0, 0xEEEE, ""},
  };
  for (const auto& c : cases) {
    r_.acceptLogin = c.accept;
    r_.loginError = c.error;
    r_.names = c.names;
    r_.loggedOut.clear();
    std::memset(&info_, 0xEE, sizeof(info_));
    const long id = Add();
    EXPECT_EQ(Login(id), c.loggedIn == 1) << c.what;
    EXPECT_EQ(registry_.LastLoginError(id), c.error) << c.what;
    EXPECT_EQ(info_.wChannelCount, c.channels) << c.what;
    if (c.loggedIn) {
      EXPECT_EQ(info_.szChannelName[c.channels - 1], c.lastName) << c.what;
      EXPECT_EQ(info_.rest[sizeof(info_.rest) - 1], 0) << c.what;
      EXPECT_TRUE(r_.loggedOut.empty()) << c.what;
    } else {
      // The refused backend is logged out at once, and none stays.
      EXPECT_EQ(r_.loggedOut, std::vector<int>{r_.made}) << c.what;
      EXPECT_EQ(SearchAndPlay(id), -1) << c.what;
    }
  }
}

}  // namespace
}  // namespace linkwell
