/*
 * Runs a BackupManager against simulated recorders, special device libraries and stored database
 * rows, and checks what comes out: log lines, posted messages, alert facts, the status and the
 * stored rows. The fixture supplies the records and the folder for the database. Rows and the
 * device library have to be in place before the manager starts, because it reads both while
 * starting. Many checks count exact log lines, so the order of steps matters: logs are cleared and
 * queued messages taken just before the part that is measured. A few tests build the manager by
 * hand where the result of a failing Init is itself the point.
 */
#include "engine/backup_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "engine/alert_facts.h"
#include "engine/backup_progress.h"
#include "engine/backup_server.h"
#include "engine/engine_messages.h"
#include "engine/linkwell_binding.h"
#include "engine/server_status.h"
#include "engine/testing/engine_test.h"
#include "persistence/config_store.h"
#include "persistence/missed_pieces.h"
#include "platform/local_time.h"
#include "platform/sync.h"
#include "platform/testing/local_time.h"

namespace engine {
namespace {

using persistence::DH_DEVICE;
using persistence::HIK_DEVICE;
using persistence::PCDVR_DEVICE;
using persistence::ServerInfo;

// Gives the tests records for recorders that answer, refuse or stay silent. A test that wants
// servers present at start saves them first and then calls StartManager; the others add records to
// a running manager, which takes them in without logging in.
class ManagerTest : public testing::EngineTest {
 protected:
  // Tests that save rows before a manager has run call this first, so the folder is there for the
  // database. Calling it when the folder already exists does no harm, since create_directories
  // accepts that.
  void CreateDatabaseFolder() {
    std::filesystem::create_directories(std::filesystem::path(ProgramFolder()) / "English" /
                                        "Backup" / "BackupPara");
  }
  // A record whose recorder refuses connections.
  ServerInfo UnreachableRecord(const std::string& name) {
    ServerInfo info;
    // Zeroing the whole record first gives the fields not set below a known value and leaves a
    // terminator behind the name, which strncpy does not write when the name fills its limit.
    std::memset(&info, 0, sizeof info);
    std::strncpy(info.szName, name.c_str(), sizeof info.szName - 1);
    std::strcpy(info.szAddress, "127.0.0.1");
    std::strcpy(info.szUser, "admin");
    // Port 1 on the loopback address normally has no listener, so a connection fails at once
    // instead of running into a network timeout.
    info.wPort = 1;
    info.wDeviceType = DH_DEVICE;
    return info;
  }
  // "Wrong password" and "Right password" on one simulated recorder, and
  // "Nobody there" at an address nothing answers.
  void SaveThreeLogins() {
    // Both records built from this recorder share its address and differ in name and password, so
    // the different outcomes can come from the password alone. An ASSERT in a helper leaves just
    // the helper, which is why callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    recorder_sim::Recorder& recorder = AddRecorder("A", HIK_DEVICE, {"Door"});
    ServerInfo wrong = RecordOf(recorder, "Wrong password");
    std::strcpy(wrong.szPassword, "not-it");
    ServerInfo right = RecordOf(recorder, "Right password");
    ServerInfo gone = UnreachableRecord("Nobody there");
    CreateDatabaseFolder();
    ASSERT_EQ(persistence::SaveServerList(DatabasePath(), {&wrong, &right, &gone}), 1);
  }
  // Counts by level whatever the text says, so a test can prove that no error was logged besides
  // the one it names.
  int ErrorLines() {
    int count = 0;
    for (const testing::LogLine& line : Logs()) count += line.level == "ERROR:";
    return count;
  }
};

TEST_F(ManagerTest, InitLoadsStoredServersClearsTheirChannelsAndLogsThemIn) {
  // The two empty names are there for the fallback: a channel without a name is called CAM and its
  // number counted from 1, so index 1 becomes "CAM 2" and index 3 "CAM 4".
  recorder_sim::Recorder& recorder = AddRecorder("A", HIK_DEVICE, {"Door", "", "Yard", ""});
  ServerInfo shop = RecordOf(recorder, "Shop");
  ServerInfo gone = UnreachableRecord("Gone");
  // Both records are stored with leftovers from an earlier login. Index 5 lies beyond the four
  // channels of the recorder, so a login cannot overwrite it; it ends up empty only if loading
  // clears the names.
  for (ServerInfo* info : {&shop, &gone}) {
    info->wChannelCount = 9;
    std::strcpy(info->szChannelName[0], "stale");
    std::strcpy(info->szChannelName[5], "stale");
  }
  CreateDatabaseFolder();
  ASSERT_EQ(persistence::SaveServerList(DatabasePath(), {&shop, &gone}), 1);

  BackupManager& manager = StartManager();
  EXPECT_TRUE(manager.TimerRunning());
  ASSERT_EQ(manager.Servers().size(), 2u);
  const ServerInfo* loggedIn = manager.GetServerInfo("Shop");
  ASSERT_NE(loggedIn, nullptr);
  EXPECT_TRUE(manager.FindServer("Shop")->LoggedIn());
  EXPECT_EQ(loggedIn->wChannelCount, 4);
  EXPECT_STREQ(loggedIn->szChannelName[0], "Door");
  EXPECT_STREQ(loggedIn->szChannelName[1], "CAM 2");
  EXPECT_STREQ(loggedIn->szChannelName[2], "Yard");
  EXPECT_STREQ(loggedIn->szChannelName[3], "CAM 4");
  EXPECT_STREQ(loggedIn->szChannelName[5], "");
  EXPECT_EQ(CountLog("INFO:", "Login Success Cam:[4]!"), 1);

  const ServerInfo* offline = manager.GetServerInfo("Gone");
  ASSERT_NE(offline, nullptr);
  EXPECT_FALSE(manager.FindServer("Gone")->LoggedIn());
  // This server never logs in, so the stored count of 9 can become 0 only by the clearing at load,
  // not by an answer from a device.
  EXPECT_EQ(offline->wChannelCount, 0);
  EXPECT_STREQ(offline->szChannelName[0], "");
  EXPECT_EQ(CountLog("WARING:", "Login Fail!"), 1);
  // Slots in load order.
  EXPECT_EQ(manager.FindServer("Shop")->Slot(), 0);
  EXPECT_EQ(manager.FindServer("Gone")->Slot(), 1);
}

TEST_F(ManagerTest, LoginsAreFactsForTheAlerts) {
  // The sink may be called from a thread other than the one running the test, so writes and the
  // later reads of the list take the same lock.
  platform::Mutex mutex;
  std::vector<std::string> facts;
  SetAlertSink([&](const AlertFact& fact) {
    platform::LockGuard lock(mutex);
    // Folds a fact into one string of kind, server and P for a problem or R for none, for example
    // "unreachable Nobody there P", so that a whole fact is compared at once.
    facts.push_back(std::string(fact.kind) + " " + fact.server + (fact.problem ? " P" : " R"));
  });
  ASSERT_NO_FATAL_FAILURE(SaveThreeLogins());
  StartManager();
  // The manager is stopped before the facts are read, so its logins are over by then. The sink is
  // then replaced because it refers to the locals of this test, which must not be used after the
  // test returns.
  StopManager();
  SetAlertSink({});
  platform::LockGuard lock(mutex);
  auto has = [&](const std::string& fact) {
    return std::find(facts.begin(), facts.end(), fact) != facts.end();
  };
  EXPECT_TRUE(has("login-refused Wrong password P"));
  EXPECT_FALSE(has("unreachable Wrong password P")) << "a refusal is no silence";
  EXPECT_TRUE(has("unreachable Nobody there P"));
  EXPECT_FALSE(has("login-refused Nobody there P"));
  // A successful login reports both kinds as no problem, which lets an alert raised earlier for
  // either cause be ended.
  EXPECT_TRUE(has("login-refused Right password R"));
  EXPECT_TRUE(has("unreachable Right password R"));
}

// The count is the number of calendar days between the given day and yesterday, and never below 0.
// For 28 December seen from 1 January, yesterday is 31 December, so the result is 31 - 28 = 3,
// whatever the hour.
TEST(AlertFactsTest, DaysBehindCountFromYesterday) {
  // Pins the zone so that the two clock change cases mean the same on every machine. From 27 March
  // to 30 March 2026, midnight to midnight, only 71 hours pass in Berlin; whole division by 24
  // would give 2 instead of 3. The autumn span has 73 hours.
  platform::testing::ScopedTimeZone zone("Europe/Berlin");
  using platform::testing::Fields;
  const auto at = [](int year, int month, int day, int hour) {
    return platform::SystemTimeToTime(Fields(year, month, day, hour));
  };
  const struct {
    platform::CalendarTime day, now;
    long behind;
  } cases[] = {
      {at(2026, 12, 31, 0), at(2027, 1, 1, 9), 0},    // yesterday: on time
      {at(2027, 1, 1, 0), at(2027, 1, 1, 9), 0},      // today
      {at(2026, 12, 28, 0), at(2027, 1, 1, 23), 3},   // four days ago
      {at(2026, 3, 27, 0), at(2026, 3, 31, 1), 3},    // over the spring change
      {at(2026, 10, 23, 0), at(2026, 10, 27, 1), 3},  // over the autumn change
  };
  for (const auto& c : cases) EXPECT_EQ(DaysBehind(c.day, c.now), c.behind);
}

TEST_F(ManagerTest, AFailedLoginSaysWhyInASecondLineAndInTheStatus) {
  ASSERT_NO_FATAL_FAILURE(SaveThreeLogins());
  BackupManager& manager = StartManager();

  // One snapshot is searched for all servers, so the indexes stay valid even if more lines are
  // logged meanwhile.
  const std::vector<testing::LogLine> lines = Logs();
  auto next = [&](const std::string& server) -> std::string {
    // Comparing i + 1 with the size keeps the access to the following line in range and also holds
    // for an empty log, where size() - 1 would wrap around. A failure in the very last line counts
    // as not found.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
      if (lines[i].server == server && lines[i].text == "Login Fail!")
        return lines[i + 1].level + " " + lines[i + 1].text;
    return "(no Login Fail! line)";
  };
  EXPECT_EQ(next("Wrong password"),
            "WARING: Login failure reason: refused by the recorder (user or password).");
  EXPECT_EQ(next("Nobody there"), "WARING: Login failure reason: recorder unreachable.");
  auto status = [](const std::string& name) {
    for (const ServerStatus& s : StatusBoard::Instance().Snapshot())
      if (s.server == name) return s;
    // An unknown name yields a default status, so a missing server shows up as a wrong lastError
    // in the checks that expect a text.
    return ServerStatus{};
  };
  EXPECT_FALSE(status("Wrong password").loggedIn);
  EXPECT_EQ(status("Wrong password").lastError,
            "login failed: refused by the recorder (user or password)");
  EXPECT_EQ(status("Nobody there").lastError, "login failed: recorder unreachable");
  EXPECT_TRUE(status("Right password").loggedIn);
  EXPECT_EQ(status("Right password").lastError, "");

  // The manager writes the status file of its program folder by its tick.
  const std::filesystem::path file = std::filesystem::path(ProgramFolder()) / "status.json";
  // A single tick has to be enough for the file to exist; the text is then searched for a server
  // name directly followed by its login state, so the order and spacing of these two fields are
  // part of the check.
  manager.Tick();
  ASSERT_TRUE(std::filesystem::exists(file));
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("\"server\": \"Wrong password\", \"logged_in\": false"), std::string::npos)
      << text;
}

TEST_F(ManagerTest, RecordIntakeKeepsTheFirstOfOneName) {
  // The database starts without servers here, so the count below comes from the four AddServer
  // calls alone: one is a duplicate and one is null, which leaves two.
  BackupManager& manager = StartManager();
  ServerInfo first = UnreachableRecord("Lobby");
  ServerInfo second = UnreachableRecord("Lobby");
  std::strcpy(second.szAddress, "10.0.0.9");
  ServerInfo other = UnreachableRecord("lobby");  // names are case-sensitive
  manager.AddServer(&first);
  manager.AddServer(&second);
  manager.AddServer(&other);
  manager.AddServer(nullptr);
  ASSERT_EQ(manager.Servers().size(), 2u);
  // The second record differs in its address, so finding the first address shows that the
  // duplicate neither replaced nor updated the server already held.
  EXPECT_STREQ(manager.GetServerInfo("Lobby")->szAddress, "127.0.0.1");
  EXPECT_FALSE(manager.FindServer("Lobby")->LoggedIn());  // intake does not log in
  // An unknown name is an ordinary input to these calls: each answers with null, 0 or false and
  // must not fail.
  EXPECT_EQ(manager.FindServer("nobody"), nullptr);
  EXPECT_EQ(manager.Connect("nobody"), 0);
  EXPECT_EQ(manager.StartBackup("nobody", 1), 0);
  EXPECT_FALSE(manager.HasBackupRight("nobody"));
  EXPECT_EQ(manager.DeleteServer("nobody"), 0);
}

TEST_F(ManagerTest, SeventeenthServerSharesSlotZero) {
  BackupManager& manager = StartManager();
  // Sixteen slots exist, 0 to 15, given out in order of intake. S16 finds none free: it is still
  // added, with one error line, and falls back to slot 0, which S0 already has.
  for (int i = 0; i < 17; ++i) {
    const ServerInfo info = UnreachableRecord("S" + std::to_string(i));
    manager.AddServer(&info);
  }
  ASSERT_EQ(manager.Servers().size(), 17u);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(manager.FindServer(("S" + std::to_string(i)).c_str())->Slot(), i);
  }
  EXPECT_EQ(CountLog("ERROR:", "GetDevSvrIndex() Fail."), 1);
  EXPECT_EQ(manager.FindServer("S16")->Slot(), 0);

  // The shared slot stays taken while the first server holds it.
  ASSERT_EQ(manager.DeleteServer("S16"), 1);
  // S3 frees slot 3 while S0 still holds slot 0. Had deleting S16 released the shared slot, S17
  // would get 0 instead of 3.
  ASSERT_EQ(manager.DeleteServer("S3"), 1);
  const ServerInfo next = UnreachableRecord("S17");
  manager.AddServer(&next);
  EXPECT_EQ(manager.FindServer("S17")->Slot(), 3);
  // The count is still 1 from S16, so S17 got a regular slot and not another fallback.
  EXPECT_EQ(CountLog("ERROR:", "GetDevSvrIndex() Fail."), 1);
}

TEST_F(ManagerTest, WithoutDeviceLibraryNothingRuns) {
  const ServerInfo stored = UnreachableRecord("Stored");
  CreateDatabaseFolder();
  ASSERT_EQ(persistence::SaveServerList(DatabasePath(), {&stored}), 1);
  RemoveDeviceLibrary();

  // Built by hand and kept in the fixture, because Init is expected to fail here and its return
  // value is what gets checked.
  manager_ = std::make_unique<BackupManager>(testing::FastTiming());
  EXPECT_EQ(manager_->Init(this), 0);
  // Registering after a failed Init has to be harmless: the error count below stays at the one
  // line about loading the library.
  manager_->RegisterDeviceMessages();
  EXPECT_EQ(CountLog("ERROR:", "LoadLinkwellDll Fail !"), 1);
  EXPECT_EQ(ErrorLines(), 1);
  EXPECT_FALSE(manager_->TimerRunning());
  // One server is stored, so an empty list shows that Init gave up before taking in the stored
  // records.
  EXPECT_TRUE(manager_->Servers().empty());
  EXPECT_EQ(manager_->Linkwell(), nullptr);
  // A device message that arrives without a binding is answered with 0 and must not reach for the
  // library.
  EXPECT_EQ(manager_->OnDeviceMessage(sink_.Handle(), WM_LINKWELL_NOTIFY, 1, 0), 0);

  // A host record still becomes a server, but it cannot register.
  manager_->AddServer(&stored);
  EXPECT_EQ(manager_->FindServer("Stored")->DeviceId(), -1);
  EXPECT_EQ(manager_->Connect("Stored"), 0);
  EXPECT_EQ(CountLog("ERROR:", "Back_ConnectServer() m_lDeviceID == -1 or pMgr == NULL"), 1);

  // Clearing first makes the next count cover DeInit alone, which must succeed without errors even
  // though Init did not.
  ClearLogs();
  EXPECT_EQ(manager_->DeInit(), 1);
  EXPECT_EQ(ErrorLines(), 0);
  manager_.reset();
}

// The server record holds the names of 64 channels; a device claiming more
// is backed up over those 64.
TEST_F(ManagerTest, DeviceReportingMoreChannelsThanTheRecordHoldsIsCut) {
  // The login is answered by this library and not by a recorder, which is why a record with an
  // unreachable address can be logged in further down.
  UseDeviceLibrary(std::filesystem::path(ENGINE_TEST_LIBRARY_DIR) / "libLinkwellWide.so");
  ServerInfo record = UnreachableRecord("Wide");
  record.wDeviceType = HIK_DEVICE;
  CreateDatabaseFolder();
  // The plan covers yesterday alone, from its start to its end, so the run finishes after one day
  // and writes its end line with that date.
  const platform::CalendarTime yesterday = DayStart(AddDays(platform::Now(), -1));
  BackupPlan plan;
  std::memset(&plan, 0, sizeof plan);
  plan.startDate = platform::TimeToSystemTime(yesterday);
  plan.endDate = DayEndOf(yesterday);
  plan.endWay = 1;
  ASSERT_EQ(persistence::SavePlan(DatabasePath(), "Wide", plan), 1);
  ASSERT_EQ(persistence::SaveServerList(DatabasePath(), {&record}), 1);
  BackupManager& manager = StartManager();
  BackupServer* server = manager.FindServer("Wide");
  ASSERT_NE(server, nullptr);
  ASSERT_TRUE(server->LoggedIn());
  EXPECT_EQ(server->ChannelCount(), 64);
  EXPECT_EQ(
      CountLog("WARING:", "The Device Reports 200 Channels, Only The First 64 Are Backed Up."), 1);

  ASSERT_EQ(manager.StartBackup("Wide", 1), 1);
  const SYSTEMTIME day = platform::TimeToSystemTime(yesterday);
  // Month and day are joined without leading zeros, so 5 January 2027 reads 2027-1-5; the expected
  // text has to be built the same way to match.
  const std::string end =
      "****** Backup Plan End (THREAD_NORMAL_EXIT), Date: " + std::to_string(day.wYear) + "-" +
      std::to_string(day.wMonth) + "-" + std::to_string(day.wDay);
  // The backup runs in the background, so the end line is waited for, up to 60 seconds, before the
  // channel lines are counted.
  ASSERT_TRUE(WaitForLog(end, 60000));
  // One such line per channel: 64 of them show that the backup visited the channels kept in the
  // record and none of the 200 beyond these.
  EXPECT_EQ(CountLog("NOTE:", "No Record!"), 64);
}

// Pairs a library that lacks one function with the exact line the binding logs for it.
struct IncompleteLibrary {
  const char* file;
  const char* logged;
};

// Inherits the fixture helpers and runs the same test body once per library given at the
// instantiation below.
class IncompleteLibraryTest : public ManagerTest,
                              public ::testing::WithParamInterface<IncompleteLibrary> {};

TEST_P(IncompleteLibraryTest, BindingStopsAtTheMissingName) {
  UseDeviceLibrary(std::filesystem::path(ENGINE_TEST_LIBRARY_DIR) / GetParam().file);
  manager_ = std::make_unique<BackupManager>(testing::FastTiming());
  EXPECT_EQ(manager_->Init(this), 0);
  const int missing = FindLog(GetParam().logged);
  ASSERT_GE(missing, 0);
  EXPECT_EQ(Logs()[missing].level, "ERROR:");
  // The missing name is logged first and the general failure after it. Together with the total of
  // two errors this shows that binding ends at the first name it cannot find.
  EXPECT_GT(FindLog("LoadLinkwellDll Fail !"), missing);
  EXPECT_EQ(ErrorLines(), 2);
  EXPECT_FALSE(manager_->TimerRunning());
  EXPECT_EQ(manager_->Linkwell(), nullptr);
  EXPECT_EQ(manager_->DeInit(), 1);
  // Still two errors: DeInit after a failed binding adds none.
  EXPECT_EQ(ErrorLines(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, IncompleteLibraryTest,
    ::testing::Values(
        IncompleteLibrary{"libLinkwellWithoutSearchYMD.so",
                          "Error: Not found Linkwell_SearchYMD in Linkwell.dll!"},
        IncompleteLibrary{
            "libLinkwellWithoutRightCallback.so",
            "Error: Not found Linkwell__RegisterPCDVRRightCallBack in Linkwell.dll!"}));

TEST_F(ManagerTest, LoginStateIsThreeMessages) {
  recorder_sim::Recorder& recorder = AddRecorder("A", HIK_DEVICE, {"one"});
  BackupManager& manager = StartManager();
  const ServerInfo record = RecordOf(recorder, "Hall");
  manager.AddServer(&record);
  // Drops what adding the server has queued, so the three messages counted below belong to the
  // Connect call.
  TakeMessages();

  // Messages name their server by this serial, which stays the same over both logins.
  const platform::WPARAM serial = manager.FindServer("Hall")->Serial();
  struct Case {
    bool refuse;
    int result;
    // The state carries the device type, with 0x100 added when the login went through. The second
    // case refuses a server that was logged in just before, and the flag must be gone.
    platform::LPARAM state;
  } cases[] = {{false, 1, HIK_DEVICE | 0x100}, {true, 0, HIK_DEVICE}};
  for (const Case& c : cases) {
    recorder_sim::Faults faults;
    faults.refuseLogin = c.refuse;
    recorder.SetFaults(faults);
    EXPECT_EQ(manager.Connect("Hall"), c.result);
    const std::vector<platform::MSG> messages = TakeMessages();
    // The list change sits between two equal login states, in success and failure alike, so a
    // change to the order or number of posts breaks this test.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].message, WM_SERVER_LOGIN_STATE);
    EXPECT_EQ(messages[0].wParam, serial);
    EXPECT_EQ(messages[0].lParam, c.state);
    EXPECT_EQ(messages[1].message, WM_SERVER_LIST_CHANGED);
    EXPECT_EQ(messages[1].wParam, 0u);
    EXPECT_EQ(messages[1].lParam, 0);
    EXPECT_EQ(messages[2].message, WM_SERVER_LOGIN_STATE);
    EXPECT_EQ(messages[2].wParam, serial);
    EXPECT_EQ(messages[2].lParam, c.state);
  }
}

TEST_F(ManagerTest, DeviceOfflineDuringAutomaticBackup) {
  recorder_sim::Recorder& recorder = AddRecorder("A", HIK_DEVICE, {"one"});
  BackupManager& manager = StartManager();
  const ServerInfo record = RecordOf(recorder, "Hall");
  manager.AddServer(&record);
  ASSERT_EQ(manager.Connect("Hall"), 1);
  EXPECT_EQ(manager.StartBackup("Hall", 1), 1);
  BackupServer* server = manager.FindServer("Hall");
  ASSERT_TRUE(server->AutoBackup());

  recorder.SetOnline(false);
  // The loss of the recorder is noticed later and handled through the message queue, so the test
  // has to pump it. The loop ends as soon as the line appears and gives up after 100 rounds.
  for (int i = 0; i < 100 && FindLog("Server Disconnect!") < 0; ++i) Pump(50);
  const int stop = FindLog("Stop Auto Backup Plan.");
  const int disconnect = FindLog("Server Disconnect!");
  ASSERT_GE(stop, 0);
  // The plan is stopped before the disconnect is logged.
  ASSERT_GT(disconnect, stop);
  EXPECT_EQ(Logs()[disconnect].level, "WARING:");
  EXPECT_EQ(Logs()[disconnect].server, "Hall");
  // The running backup is ended, but the wish for it is remembered in a separate flag, so that it
  // can start again after a reconnect.
  EXPECT_TRUE(server->RestartAfterReconnect());
  EXPECT_FALSE(server->AutoBackup());
  EXPECT_FALSE(server->LoggedIn());
}

TEST_F(ManagerTest, BackupRightOfAPcRecorder) {
  struct Case {
    int right;
    bool allowed;
    // Expected number of "No Limit" lines. A right of 0 logs that line and the general one about
    // no right; -1 denies the backup too but logs only the general one.
    int logged;
  } cases[] = {{1, true, 0}, {0, false, 1}, {-1, false, 0}};
  for (const Case& c : cases) {
    recorder_sim::Recorder& recorder = AddRecorder("P", PCDVR_DEVICE, {"one"}, c.right);
    // Each case gets its own manager, and the logs are cleared at the end of the round, so the
    // counts do not add up over the cases.
    StartManager();
    const ServerInfo record = RecordOf(recorder, "Pc");
    manager_->AddServer(&record);
    ASSERT_EQ(manager_->Connect("Pc"), 1);
    EXPECT_EQ(manager_->HasBackupRight("Pc"), c.allowed) << c.right;
    EXPECT_EQ(CountLog("WARING:", "Server has No Limit to back up files !"), c.logged) << c.right;
    // Success is told once the right is known, and a missing right says so.
    EXPECT_EQ(CountLog("INFO:", "Login Success Cam:[1]!"), 1) << c.right;
    if (c.logged) {
      EXPECT_GT(FindLog("Login Success Cam:[1]!"),
                FindLog("Server has No Limit to back up files !"));
    }
    EXPECT_EQ(CountLog("WARING:",
                       "The Recorder Gave No Backup Right: Nothing Is Backed Up Until It Does!"),
              c.allowed ? 0 : 1)
        << c.right;
    // Being logged in is not enough: without the right, StartBackup answers 0 and leaves automatic
    // backup off.
    if (!c.allowed) {
      EXPECT_EQ(manager_->StartBackup("Pc", 1), 0);
      EXPECT_FALSE(manager_->FindServer("Pc")->AutoBackup());
    }
    StopManager();
    ClearLogs();
  }
}

TEST_F(ManagerTest, PcRecorderLoginWaitsForTheRightAtMostTheRightWait) {
  recorder_sim::Recorder& pc = AddRecorder("P", PCDVR_DEVICE, {"one"});
  recorder_sim::Recorder& hik = AddRecorder("H", HIK_DEVICE, {"one"});
  EngineTiming timing = testing::FastTiming();
  // Long enough to tell a login that waits for the right from one that does not, and short enough
  // for a test.
  timing.server.rightWaitMs = 2000;
  recorder_sim::Faults withheld;
  withheld.withholdRight = true;
  pc.SetFaults(withheld);
  BackupManager& manager = StartManager(timing);
  const ServerInfo pcRecord = RecordOf(pc, "Pc");
  const ServerInfo hikRecord = RecordOf(hik, "Hik");
  manager.AddServer(&pcRecord);
  manager.AddServer(&hikRecord);

  auto elapsedMs = [&](const char* name) {
    // The steady clock is used because changes to the system time must not distort the measured
    // wait.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(manager.Connect(name), 1);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
  };
  const auto pcWait = elapsedMs("Pc");
  // The lower bound leaves 10 ms of slack under the 2000 ms wait for timer rounding; the upper one
  // is generous so that a busy machine does not fail the test.
  EXPECT_GE(pcWait, 1990);
  EXPECT_LT(pcWait, 8000);
  EXPECT_TRUE(manager.HasBackupRight("Pc"));  // unchanged from construction
  // A recorder of the other type has no right to wait for, so its login has to return before that
  // time is up.
  EXPECT_LT(elapsedMs("Hik"), 1990);
  // No success for a login that never got its answer, and a line that says why.
  EXPECT_EQ(CountServerLog("Pc", "Login Success Cam:[1]!"), 0);
  EXPECT_EQ(CountServerLog("Pc",
                           "Login Incomplete Cam:[1]: No Backup Right Came Within 2000 ms, The "
                           "Last Known Right Holds!"),
            1);
  EXPECT_EQ(CountServerLog("Hik", "Login Success Cam:[1]!"), 1);
}

TEST_F(ManagerTest, DeleteServerRemovesItsStoredRows) {
  recorder_sim::Recorder& recorder = AddRecorder("A", HIK_DEVICE, {"one"});
  BackupManager& manager = StartManager();
  const ServerInfo record = RecordOf(recorder, "Hall");
  manager.AddServer(&record);
  ASSERT_EQ(manager.Connect("Hall"), 1);
  // A row of each kind is stored under the name: plan, server list entry, progress and missed
  // piece. Without them the empty results after the deletion would prove nothing.
  BackupPlan plan;
  std::memset(&plan, 0, sizeof plan);
  plan.rows[0].cells[5] = RECORD_ALL;
  ASSERT_EQ(manager.SetPlan("Hall", plan), 1);
  ASSERT_EQ(manager.SavePlan("Hall"), 1);
  ASSERT_EQ(manager.SaveServerList(), 1);
  const BackupProgress progress = MakeProgress("Hall", 1, platform::Now(), 0, false);
  ASSERT_EQ(persistence::SaveProgress(manager.DatabasePath(), "Hall", progress), 1);
  persistence::MissedPiece missed;
  missed.server = "Hall";
  missed.piece = "20261201080000-20261201085959-1.mp4";
  ASSERT_EQ(persistence::SaveMissedPiece(manager.DatabasePath(), missed), 1);

  ASSERT_EQ(manager.DeleteServer("Hall"), 1);
  EXPECT_FALSE(manager.ServerExists("Hall"));
  int stored = 0;
  // LoadServerList hands over one record per call of the lambda, so counting the calls gives the
  // number of stored servers.
  persistence::LoadServerList(manager.DatabasePath(), [&](const ServerInfo&) { ++stored; });
  EXPECT_EQ(stored, 0);
  // The plan is not set here, so the zero checked below has to be written by LoadPlan, also when
  // no rows are stored for the name.
  BackupPlan loaded;
  persistence::LoadPlan(manager.DatabasePath(), "Hall", &loaded);
  EXPECT_EQ(loaded.rows[0].cells[5], 0);
  BackupProgress loadedProgress = NewServerProgress();
  persistence::LoadProgress(manager.DatabasePath(), "Hall", &loadedProgress);
  EXPECT_FALSE(ProgressHasDay(loadedProgress));
  std::vector<persistence::MissedPiece> left;
  persistence::LoadMissedPieces(manager.DatabasePath(), "Hall", &left);
  EXPECT_TRUE(left.empty());
  // Deleting stops the backup as its first concern is a server at rest; the stop line appears even
  // though no backup was started here.
  EXPECT_EQ(CountLog("INFO:", "Stop Auto Backup Plan."), 1);
}

// A state message may still be queued when its server is deleted: it names
// the server by a serial that no later server reuses, not by its memory.
TEST_F(ManagerTest, StateMessagesOutliveTheirServerWithoutNamingAnother) {
  BackupManager& manager = StartManager();
  const ServerInfo record = UnreachableRecord("Hall");
  manager.AddServer(&record);
  TakeMessages();
  manager.Connect("Hall");
  manager.StopBackup("Hall");
  // Read before the deletion, since the server can no longer be asked afterwards.
  const platform::WPARAM old = manager.FindServer("Hall")->Serial();
  ASSERT_EQ(manager.DeleteServer("Hall"), 1);
  // The same record under the same name: only the serial can tell the new server from the deleted
  // one.
  manager.AddServer(&record);
  manager.Connect("Hall");
  const platform::WPARAM replaced = manager.FindServer("Hall")->Serial();

  EXPECT_NE(replaced, old);
  EXPECT_EQ(manager.FindServerBySerial(old), nullptr);
  EXPECT_EQ(manager.FindServerBySerial(replaced), manager.FindServer("Hall"));
  std::vector<platform::WPARAM> senders;
  for (const platform::MSG& msg : TakeMessages()) {
    // List change messages carry 0 and not a serial, so they are left out of the comparison.
    if (msg.message != WM_SERVER_LIST_CHANGED) senders.push_back(msg.wParam);
  }
  // Two login states and the backup state of the stop, the backup state of
  // the deletion's stop, then the two login states of the new server.
  EXPECT_EQ(senders, (std::vector<platform::WPARAM>{old, old, old, old, replaced, replaced}));
}

TEST_F(ManagerTest, StoredProgressDecidesTheStartupResume) {
  recorder_sim::Recorder& recorder = AddRecorder("A", HIK_DEVICE, {"a", "b", "c", "d"});
  const ServerInfo hall = RecordOf(recorder, "Hall");
  const ServerInfo done = RecordOf(recorder, "Done");
  CreateDatabaseFolder();
  ASSERT_EQ(persistence::SaveServerList(DatabasePath(), {&hall, &done}), 1);
  // Hall stopped three days ago at channel index 2 without finishing it, so it resumes on that day
  // at the third channel, "c". Done finished index 3, the last of four channels, so its day moves
  // on and nothing is due.
  const platform::CalendarTime threeDaysAgo = AddDays(platform::Now(), -3);
  const platform::CalendarTime yesterday = AddDays(platform::Now(), -1);
  persistence::SaveProgress(DatabasePath(), "Hall",
                            MakeProgress("Hall", 4, threeDaysAgo, 2, false));
  persistence::SaveProgress(DatabasePath(), "Done", MakeProgress("Done", 4, yesterday, 3, true));

  BackupManager& manager = StartManager();
  EXPECT_TRUE(manager.IsResumeDue("Hall"));
  // The stored moment has a time of day, while the backup day is the midnight that starts it.
  EXPECT_EQ(manager.FindServer("Hall")->BackupDay(), DayStart(threeDaysAgo));
  const int note = FindLog("startup breakpoint backup");
  ASSERT_GE(note, 0);
  EXPECT_EQ(Logs()[note].level, "NOTE:");
  EXPECT_EQ(Logs()[note].server, "Hall");
  EXPECT_EQ(Logs()[note].channel, "c");
  // Its last channel of yesterday was finished: the progress points at today.
  EXPECT_FALSE(manager.IsResumeDue("Done"));
  EXPECT_EQ(manager.FindServer("Done")->BackupDay(), DayStart(platform::Now()));
  EXPECT_FALSE(manager.IsResumeDue("nobody"));
}

TEST_F(ManagerTest, TickRunsTheReconnectPassByTheChosenInterval) {
  // One tick counts as one second. The last two choices, 0 and the unknown 7, both switch the
  // periodic pass off, yet the first try still happens.
  struct Case {
    const char* choice;
    int period;  // 0 = never
  } cases[] = {{"1", 60}, {"2", 90}, {"3", 120}, {"0", 0}, {"7", 0}};
  for (const Case& c : cases) {
    BackupManager& manager = StartManager();
    const ServerInfo record = UnreachableRecord("Away");
    manager.AddServer(&record);
    manager.SetSystemParams("0", c.choice);
    EXPECT_EQ(manager.ReconnectChoice(), std::atoi(c.choice));
    ClearLogs();
    // The first tick tries the new server at once; the interval counts on
    // from the start.
    for (int tick = 1; tick <= 250; ++tick) {
      manager.Tick();
      // With choice 2 the failures come at ticks 1, 90 and 180, so 250 ticks end with 1 + 250 / 90
      // = 3. Checking at every tick catches a try that comes too early as well as one that is
      // missing.
      const int expected = 1 + (c.period ? tick / c.period : 0);
      ASSERT_EQ(CountLog("WARING:", "Login Fail!"), expected) << c.choice << " tick " << tick;
    }
    StopManager();
  }
}

TEST_F(ManagerTest, ParametersStoredWhileItRunsAreTakenUpByTheTick) {
  BackupManager& manager = StartManager();
  storage::StorageManager& storage = manager.Storage();
  // The drive index that belongs to the key SaveDisk_d.
  const int driveD = 1;
  struct Case {
    const char* key;
    const char* value;
    // Asked after the ticks, not when the table is built, so it reads the state the manager has by
    // then.
    std::function<bool()> takenUp;
    const char* line;
  } cases[] = {
      {"DiskFull", "1", [&] { return storage.DiskFullPolicy() == 1; },
       "System parameter DiskFull=1 taken up: when the disks are full, stop and sound the alarm."},
      {"AutoReconInterval", "2", [&] { return manager.ReconnectChoice() == 2; },
       "System parameter AutoReconInterval=2 taken up: reconnect every 90 s."},
      {"SaveDisk_d", "YES", [&] { return storage.IsDriveEnabled(driveD); },
       "System parameter SaveDisk_d=YES taken up: back up to this drive."},
      {"DiskFull", "0", [&] { return storage.DiskFullPolicy() == 0; },
       "System parameter DiskFull=0 taken up: when the disks are full, release the oldest day."},
  };
  for (const Case& c : cases) {
    // As recolta-ctl stores it: another connection, nothing said to the engine.
    ASSERT_EQ(persistence::SaveParam(DatabasePath(), c.key, c.value), 1);
    // The stored values are not necessarily looked at on every tick; five ticks are the longest a
    // change may take to be noticed.
    for (int tick = 0; tick < 5; ++tick) manager.Tick();
    EXPECT_TRUE(c.takenUp()) << c.key << "=" << c.value;
    EXPECT_EQ(CountLog("INFO:", c.line), 1) << c.line;
  }
  // What the system setup's Save applied itself is not announced again.
  ClearLogs();
  // Both values differ from those in force, 0 and 2, so the silence that follows is not simply due
  // to nothing having changed.
  manager.SetSystemParams("1", "3");
  for (int tick = 0; tick < 5; ++tick) manager.Tick();
  for (const testing::LogLine& line : Logs())
    EXPECT_EQ(line.text.find("taken up"), std::string::npos) << line.text;
  EXPECT_EQ(manager.ReconnectChoice(), 3);
}

TEST_F(ManagerTest, RefusedLoginsBackOffUpToAnHourAndASuccessEndsIt) {
  recorder_sim::Recorder& recorder = AddRecorder("A", HIK_DEVICE, {"Door"});
  recorder_sim::Faults refusing;
  refusing.refuseLogin = true;
  recorder.SetFaults(refusing);
  BackupManager& manager = StartManager();
  const ServerInfo record = RecordOf(recorder, "Gate");
  const ServerInfo away = UnreachableRecord("Away");
  manager.AddServer(&record);
  manager.AddServer(&away);
  manager.SetSystemParams("0", "1");  // a pass every 60 s

  // The pass of each try and what it says of the next one: the pause grows
  // from two passes and stops at an hour.
  const struct {
    int pass;
    const char* line;
  } tries[] = {
      {1, "Login Refused 1 Time(s) In A Row, Next Try In 120 s!"},
      {3, "Login Refused 2 Time(s) In A Row, Next Try In 180 s!"},
      {6, "Login Refused 3 Time(s) In A Row, Next Try In 300 s!"},
      {11, "Login Refused 4 Time(s) In A Row, Next Try In 540 s!"},
      {20, "Login Refused 5 Time(s) In A Row, Next Try In 1020 s!"},
      {37, "Login Refused 6 Time(s) In A Row, Next Try In 1980 s!"},
      {70, "Login Refused 7 Time(s) In A Row, Next Try In 3600 s!"},
      {130, "Login Refused 8 Time(s) In A Row, Next Try In 3600 s!"},
  };
  ClearLogs();
  // Counts the tries seen so far and is at the same time the index of the row expected next.
  std::size_t next = 0;
  for (int pass = 1; pass <= 130; ++pass) {
    manager.ReconnectPass();
    // The index is tested first, because after the last row there is nothing left to compare with.
    const bool tried = next < std::size(tries) && tries[next].pass == pass;
    if (tried) ++next;
    // Checked at every pass, also those between two tries, so a login attempted during a pause
    // fails the test at that pass.
    ASSERT_EQ(CountServerLog("Gate", "Login Fail!"), static_cast<int>(next)) << "pass " << pass;
    if (tried) {
      ASSERT_EQ(CountServerLog("Gate", tries[next - 1].line), 1) << tries[next - 1].line;
    }
    // A recorder that is only out of reach is tried at every pass.
    ASSERT_EQ(CountServerLog("Away", "Login Fail!"), pass);
  }

  // Once the login goes through, a later refusal starts from the shortest pause.
  recorder.SetFaults({});
  // The last refusal at pass 130 set a pause of 3600 s, so the login may need all 60 passes to
  // come due.
  for (int pass = 0; pass < 60 && !Server("Gate").LoggedIn(); ++pass) manager.ReconnectPass();
  ASSERT_TRUE(Server("Gate").LoggedIn());
  // Ends the login so that the next pass has to try again; with the refusal switched back on, that
  // try fails.
  Server("Gate").Back_DisConnectServer();
  recorder.SetFaults(refusing);
  ClearLogs();
  // One pass is enough, because the success has also ended the waiting. The line has to say 1 and
  // 120 s, not continue the earlier row of eight.
  manager.ReconnectPass();
  EXPECT_EQ(CountServerLog("Gate", "Login Refused 1 Time(s) In A Row, Next Try In 120 s!"), 1);
}

TEST_F(ManagerTest, ALibraryWithoutOnvifIsNotedNotAnErrorAtEachStart) {
  // The library is chosen before the start, since it is loaded while the manager starts; the
  // second half switches to another one in the same way.
  UseDeviceLibrary(std::filesystem::path(ENGINE_TEST_LIBRARY_DIR) / "libLinkwellFiveTypes.so");
  StartManager();
  StopManager();
  EXPECT_EQ(ErrorLines(), 0);
  EXPECT_EQ(CountLog("NOTE:",
                     "The device library does not support ONVIF recorders (device type 5); they "
                     "cannot log in."),
            1);
  // A library that has them says nothing.
  ClearLogs();
  UseDeviceLibrary(std::filesystem::path(ENGINE_TEST_LIBRARY_DIR) / "libLinkwellWide.so");
  StartManager();
  StopManager();
  EXPECT_EQ(ErrorLines(), 0);
  // Any mention of ONVIF fails here, at whatever level, so the note cannot simply have moved to
  // another wording.
  for (const testing::LogLine& line : Logs())
    EXPECT_EQ(line.text.find("ONVIF"), std::string::npos) << line.text;
}

}  // namespace
}  // namespace engine
