// The exported interface of the engine library, driven as a host drives it.
#include "recolta/backup_engine.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "config_ui/config_dlg.h"
#include "config_ui/testing/window_test_env.h"
#include "engine/backup_progress.h"
#include "engine/backup_server.h"
#include "engine/engine_messages.h"
#include "persistence/config_store.h"
#include "persistence/sqlite_db.h"
#include "persistence/system_log.h"
#include "persistence/system_params.h"
#include "persistence/testing/crash_in_transaction.h"
#include "platform/debug_output.h"
#include "platform/files.h"
#include "platform/window_messages.h"
#include "players/media_file.h"
#include "players/player_api.h"
#include "recolta/stowage.h"
#include "simulators/recorder_sim/content.h"
#include "simulators/recorder_sim/recorder.h"
#include "ui_common/control_ids.h"

namespace recolta {
namespace {

namespace testing = config_ui::testing;
using engine::AddDays;
using engine::BackupProgress;
using engine::BackupServer;
using engine::DayEndOf;
using engine::DayStart;
using engine::DayStartOf;
using engine::MakeProgress;
using engine::RECORD_ALL;

// Fills a ServerInfo through the test helper and copies its bytes, the reverse of what AddDevices
// does, so the host's record carries the same name, type and channel count.
HostDeviceRecord HostRecord(const std::string& name, int deviceType, int channels) {
  const persistence::ServerInfo info = testing::MakeServer(name, deviceType, channels);
  HostDeviceRecord record;
  std::memcpy(&record, &info, sizeof record);
  return record;
}

// Records how often and with what argument the engine reports the closed window, so a test with
// two hosts can tell which one was called.
class Host : public CStowageImp {
 public:
  int OnConfigWindowClosed(int closed) override {
    ++calls;
    lastArgument = closed;
    return 0;
  }
  int calls = 0;
  int lastArgument = 0;
};

// Counts rows that hold the text anywhere, for messages whose remaining wording varies; each
// comparison adds 0 or 1.
int LogRowsContaining(const std::string& text) {
  std::vector<persistence::LogRow> rows;
  persistence::TheSystemLog().QueryLogPage(nullptr, 0, 100000, &rows);
  int n = 0;
  for (const auto& row : rows) n += row.lpszStr.find(text) != std::string::npos;
  return n;
}

// Counts only rows equal to the whole text, so a longer message that merely includes it does not
// count.
int LogRowsWithText(const std::string& text) {
  std::vector<persistence::LogRow> rows;
  persistence::TheSystemLog().QueryLogPage(nullptr, 0, 100000, &rows);
  int n = 0;
  for (const auto& row : rows) n += row.lpszStr == text;
  return n;
}

class StowageTest : public ::testing::Test {
 protected:
  // Releases the engine even when an ASSERT left the test early. The locals of the test body, such
  // as ProgramFolder and Host, are already destroyed by then, so a test that checks the state
  // after a release calls ReleaseInstance() itself.
  ~StowageTest() override { CStowage::ReleaseInstance(); }
};

TEST_F(StowageTest, ADamagedConfigurationDatabaseStopsTheStartAndIsLeftAlone) {
  testing::ProgramFolder folder;
  std::filesystem::create_directories(folder.Sub("English/Backup/BackupPara"));
  const std::string database = folder.Sub("English/Backup/BackupPara/AutoBackup.db");
  std::string garbage(8192, '\0');
  // Gives a fixed pattern that begins 7, 138, 13 (269 wraps to 13), so the file cannot pass for a
  // database: an SQLite file starts with the letter S.
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>(i * 131 + 7);
  {
    std::FILE* file = std::fopen(database.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(garbage.data(), 1, garbage.size(), file);
    std::fclose(file);
  }
  std::string stderrText;
  platform::SetDebugOutputCapture([&](const std::string& text) { stderrText += text; });
  Host host;
  EXPECT_EQ(CStowage::GetInstance(&host, 0), nullptr);
  // The capture refers to the local stderrText, so it is taken off as soon as the start has
  // returned.
  platform::SetDebugOutputCapture({});

  const std::string advice =
      "The configuration database " + database +
      " cannot be used (file is not a database); it was left as it is. Move it aside to start "
      "with an empty configuration, or put back a good copy. The engine does not start.";
  // The same advice must reach both outputs: the debug output with its level prefix, and the log
  // as one row of exactly this text.
  EXPECT_NE(stderrText.find("ERROR: [] :" + advice), std::string::npos) << stderrText;
  EXPECT_EQ(LogRowsWithText(advice), 1);
  std::FILE* file = std::fopen(database.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // One byte more than was written: had the file grown, fread would return 8193 bytes and the
  // comparison below would fail, where an 8192-byte buffer would hide it.
  std::string after(garbage.size() + 1, '\0');
  after.resize(std::fread(after.data(), 1, after.size(), file));
  std::fclose(file);
  EXPECT_TRUE(after == garbage);
  // SQLite keeps its rollback journal under this name, so a leftover one would show that a write
  // had been begun on the damaged file.
  EXPECT_FALSE(std::filesystem::exists(database + "-journal"));
}

// A writer killed inside a transaction leaves a journal, not damage: the
// engine starts on what was committed before.
TEST_F(StowageTest, StartsAfterAWriterWasKilledMidTransaction) {
  testing::ProgramFolder folder;
  std::filesystem::create_directories(folder.Sub("English/Backup/BackupPara"));
  const std::string database = folder.Sub("English/Backup/BackupPara/AutoBackup.db");
  // This is the committed state. The transaction below deletes the row, so finding it again at the
  // end proves the rollback.
  ASSERT_EQ(persistence::SaveParam(database, persistence::kDiskFullKey, "1"), 1);
  // With a cache of two pages SQLite has to write changed pages to the database file before any
  // commit. The 300 rows of 300 characters, about 90 KB, far exceed that cache, so the kill leaves
  // a half-changed file and not just lost memory.
  std::string sql = "PRAGMA cache_size=2; BEGIN; delete from systemparatable;";
  for (int i = 0; i < 300; ++i)
    sql += "insert into systemparatable values('k" + std::to_string(i) + "', '" +
           std::string(300, 'x') + "');";
  ASSERT_TRUE(persistence::testing::KillInsideTransaction(database, sql));
  // Without a journal left behind there would be nothing to roll back, and the rest of the test
  // would prove nothing.
  ASSERT_TRUE(std::filesystem::exists(database + "-journal"));

  Host host;
  ASSERT_NE(CStowage::GetInstance(&host, 0), nullptr);
  std::string value;
  // Opening the database rolls the journal back, so the deleted row is there again with its old
  // value.
  EXPECT_EQ(persistence::LoadParam(database, persistence::kDiskFullKey, &value), 1);
  EXPECT_EQ(value, "1");
}

TEST_F(StowageTest, ASecondGetInstanceKeepsTheFirstInstanceAndHost) {
  testing::ProgramFolder folder;
  Host first, second;
  CStowage* instance = CStowage::GetInstance(&first, 0);
  ASSERT_NE(instance, nullptr);
  // The second host and the parent 42 are both ignored: the same pointer comes back, the parent
  // stays 0 and, further down, only the first host hears of the close.
  EXPECT_EQ(CStowage::GetInstance(&second, 42), instance);
  EXPECT_EQ(BackupEngine::Instance()->ParentWindow(), 0u);
  config_ui::CConfigDlg* window = BackupEngine::Instance()->ConfigWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(instance->ShowConfigWindow(0, 0), 0);
  EXPECT_TRUE(window->isVisible());
  // Clicking the button takes the whole path: the window hides and tells the engine, which calls
  // OnConfigWindowClosed(1) on the stored host.
  qobject_cast<QPushButton*>(ui_common::GetDlgItem(window, config_ui::IDC_CLOSE))->click();
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(first.lastArgument, 1);
  EXPECT_EQ(second.calls, 0);
  EXPECT_EQ(CStowage::ReleaseInstance(), 1);
  EXPECT_EQ(BackupEngine::Instance(), nullptr);
  // Nothing is left to release, and the answer is still 1.
  EXPECT_EQ(CStowage::ReleaseInstance(), 1);
}

TEST_F(StowageTest, ANullHostCreatesNothing) {
  testing::ProgramFolder folder;
  EXPECT_EQ(CStowage::GetInstance(nullptr, 0), nullptr);
  // The manager is created in the BackupEngine constructor, so a null here shows that GetInstance
  // turned the call down before building an engine.
  EXPECT_EQ(BackupManager::Instance(), nullptr);
  Host host;
  EXPECT_NE(CStowage::GetInstance(&host, 0), nullptr);
}

TEST_F(StowageTest, NoLanguageFolderUndoesEverything) {
  testing::ProgramFolder folder(/*withLanguage=*/false);
  Host host;
  // SetUpLanguageResources() fails as the first step of StartUp, so GetInstance has to undo an
  // engine with no window and a manager that was never initialised.
  EXPECT_EQ(CStowage::GetInstance(&host, 0), nullptr);
  EXPECT_EQ(BackupEngine::Instance(), nullptr);
  EXPECT_EQ(BackupManager::Instance(), nullptr);
  // The failed start must not create the language folder itself, or the next attempt would find an
  // empty one and go ahead.
  EXPECT_FALSE(std::filesystem::exists(folder.Sub("English")));
  // The host may try again once the folder is there.
  std::filesystem::create_directories(folder.Sub("English"));
  EXPECT_NE(CStowage::GetInstance(&host, 0), nullptr);
  EXPECT_TRUE(std::filesystem::is_directory(folder.Sub("English/Backup")));
}

TEST_F(StowageTest, AddDevicesTakesNewNamesOnly) {
  testing::ProgramFolder folder;
  Host host;
  CStowage* instance = CStowage::GetInstance(&host, 0);
  ASSERT_NE(instance, nullptr);
  // The third record repeats the name "a" with another type. The first one wins: two servers
  // remain, and "a" keeps type 1.
  HostDeviceRecord records[3] = {HostRecord("a", 1, 0), HostRecord("b", 1, 0),
                                 HostRecord("a", 2, 0)};
  // Counts below 1 return before the loop, so valid records passed with them are not read.
  EXPECT_EQ(instance->AddDevices(records, 0), 0);
  EXPECT_EQ(instance->AddDevices(records, -1), 0);
  EXPECT_TRUE(BackupEngine::Instance()->Manager().Servers().empty());
  EXPECT_EQ(instance->AddDevices(records, 3), 0);
  BackupManager& manager = BackupEngine::Instance()->Manager();
  ASSERT_EQ(manager.Servers().size(), 2u);
  EXPECT_EQ(manager.GetServerInfo("a")->wDeviceType, 1);
  // The tree is refreshed when the window is shown, which is how servers added while it was hidden
  // get into it.
  instance->ShowConfigWindow(0, 0);
  EXPECT_EQ(BackupEngine::Instance()->ConfigWindow()->Tree()->topLevelItemCount(), 2);
}

TEST_F(StowageTest, TheFirstShowResumesDueServersOnce) {
  testing::ProgramFolder folder;
  Host host;
  CStowage* instance = CStowage::GetInstance(&host, 0);
  ASSERT_NE(instance, nullptr);
  BackupManager& manager = BackupEngine::Instance()->Manager();
  // A resume point three days back: work is left.
  const BackupProgress progress =
      MakeProgress("due", 4, platform::Now() - platform::CalendarTime{3} * 86400, 1, false);
  // Only "due" gets a saved resume point, dated 3 * 86400 = 259200 seconds ago. "idle" has none,
  // so exactly one start is expected in the log.
  ASSERT_EQ(persistence::SaveProgress(manager.DatabasePath(), "due", progress), 1);
  HostDeviceRecord records[2] = {HostRecord("due", 1, 4), HostRecord("idle", 1, 4)};
  instance->AddDevices(records, 2);
  instance->ShowConfigWindow(0, 0);
  EXPECT_EQ(LogRowsWithText("startup breakpoint backup"), 1);
  // ShowConfigWindow calls RunFirstShow() every time; the count staying at 1 shows that the resume
  // does not run again.
  instance->ShowConfigWindow(0, 0);
  EXPECT_EQ(LogRowsWithText("startup breakpoint backup"), 1);
}

// The tick and the device library's threads ask for the window while the
// user-interface thread brings it up and down.
TEST_F(StowageTest, TheWindowHandleIsSafeToReadFromOtherThreads) {
  testing::ProgramFolder folder;
  // Built directly and not through GetInstance, because the reader thread needs an object to ask
  // before StartUp has run. Instance() stays null throughout.
  auto engine = std::make_unique<BackupEngine>();
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::atomic<int> seen{0};
  std::thread reader([&] {
    while (!stop) {
      seen += engine->ConfigWindowHandle() != 0;
      ++reads;
    }
  });
  // The reader keeps reading, unsynchronised, right up to each change.
  while (reads == 0) platform::Sleep(1);
  platform::Sleep(20);
  ASSERT_TRUE(engine->StartUp(0));
  const platform::HWND window = engine->ConfigWindow()->Handle();
  EXPECT_EQ(engine->ConfigWindowHandle(), window);
  // Waits until the other thread itself has read a handle other than 0; the check above only
  // covers the thread that set it.
  ASSERT_TRUE(testing::WaitUntil([&] { return seen > 0; }));
  platform::Sleep(20);
  engine->ShutDown();
  // ShutDown clears the handle before it destroys the window, while the reader is still running.
  EXPECT_EQ(engine->ConfigWindowHandle(), 0u);
  stop = true;
  reader.join();
}

TEST_F(StowageTest, ReleaseThenGetInstanceReloadsTheSavedServers) {
  testing::ProgramFolder folder;
  if (!folder.AddDeviceLibrary()) GTEST_SKIP() << "libLinkwell.so is not built";
  Host host;
  CStowage* instance = CStowage::GetInstance(&host, 0);
  ASSERT_NE(instance, nullptr);
  HostDeviceRecord record = HostRecord("kept", 1, 0);
  instance->AddDevices(&record, 1);
  testing::TipCapture tips;
  // Saves through the window's own handler, so the test covers the path a user takes. The tip is
  // the sign that the list was written.
  BackupEngine::Instance()->ConfigWindow()->OnSave();
  ASSERT_EQ(tips.Texts().size(), 1);
  EXPECT_EQ(tips.Texts()[0], "The server list has been saved.");
  CStowage::ReleaseInstance();

  // A new engine with a new manager: "kept" can only come from the saved configuration, since
  // AddDevices is not called again.
  instance = CStowage::GetInstance(&host, 0);
  ASSERT_NE(instance, nullptr);
  EXPECT_TRUE(BackupEngine::Instance()->Manager().ServerExists("kept"));
  instance->ShowConfigWindow(0, 0);
  EXPECT_NE(BackupEngine::Instance()->ConfigWindow()->FindServerEntry("kept"), nullptr);
}

TEST_F(StowageTest, ReleaseWhileADownloadRunsWaitsForTheWorker) {
  testing::ProgramFolder folder;
  if (!folder.AddDeviceLibrary()) GTEST_SKIP() << "libLinkwell.so is not built";
  std::filesystem::create_directories(folder.Sub("disk-d"));
  // Maps drive D to a folder inside the test's program folder, so that backups to D: land where
  // the test can find them.
  folder.Write("Drives.ini", "[Drives]\nD=" + folder.Sub("disk-d") + "\n");
  std::filesystem::create_directories(folder.Sub("English/Backup/BackupPara"));
  const std::string db = persistence::ToDatabasePath(
      platform::ProgramFolder() + "\\English\\Backup\\BackupPara\\AutoBackup.db");

  // Yesterday 10:00-11:00 on one channel, served slowly: the download lasts.
  const platform::CalendarTime yesterday = DayStart(AddDays(platform::Now(), -1));
  recorder_sim::RecorderConfig config;
  config.name = "slow";
  config.deviceType = persistence::HIK_DEVICE;
  // At 20000 bytes a second the 50,000,000-byte file would take 2500 seconds, over 40 minutes, so
  // the release is sure to come in the middle of the download.
  config.rateBytesPerSecond = 20000;
  config.channels.push_back({"CAM 1", {}});
  config.channels[0].files.push_back(recorder_sim::MakeGeneratedFile(
      0, 1, platform::TimeToSystemTime(yesterday + platform::CalendarTime{10} * 3600),
      platform::TimeToSystemTime(yesterday + platform::CalendarTime{11} * 3600), "MARK",
      50'000'000));
  recorder_sim::Recorder recorder(config);
  ASSERT_TRUE(recorder.Start());

  persistence::ServerInfo info{};
  std::snprintf(info.szName, sizeof info.szName, "slow");
  std::snprintf(info.szAddress, sizeof info.szAddress, "%s", config.address.c_str());
  std::snprintf(info.szUser, sizeof info.szUser, "%s", config.user.c_str());
  std::snprintf(info.szPassword, sizeof info.szPassword, "%s", recorder_sim::kDefaultPassword);
  info.wPort = recorder.Port();
  info.wDeviceType = config.deviceType;
  // The server, its plan and the enabled drive are written before GetInstance, so the engine finds
  // all three in its database at start-up.
  ASSERT_EQ(persistence::SaveServerList(db, {&info}), 1);
  persistence::BackupPlan plan{};
  // Marks every cell of every row, so the weekday of yesterday does not matter; the start and end
  // dates alone limit the plan to that day.
  for (auto& row : plan.rows) std::memset(row.cells, RECORD_ALL, sizeof row.cells);
  plan.startDate = DayStartOf(yesterday);
  plan.endDate = DayEndOf(yesterday);
  plan.endWay = 1;
  ASSERT_EQ(persistence::SavePlan(db, "slow", plan), 1);
  ASSERT_EQ(persistence::SaveDriveEnabled(db, 'D', true), 1);

  Host host;
  CStowage* instance = CStowage::GetInstance(&host, 0);
  ASSERT_NE(instance, nullptr);
  BackupManager& manager = BackupEngine::Instance()->Manager();
  ASSERT_TRUE(manager.FindServer("slow")->LoggedIn());
  ASSERT_EQ(manager.StartBackup("slow", 1), 1);
  // Releasing before the first data byte would test an idle worker, so the test waits until the
  // recorder has really begun to send.
  ASSERT_TRUE(testing::WaitUntil([&] { return recorder.DataBytesSent() > 0; }, 10000));

  EXPECT_EQ(CStowage::ReleaseInstance(), 1);
  EXPECT_EQ(BackupManager::Instance(), nullptr);
  // Nothing is fetched any more once the release has returned.
  const std::uint64_t sent = recorder.DataBytesSent();
  // A worker still running would fetch about 6000 bytes in these 300 ms at the configured rate,
  // enough to change the counter.
  platform::Sleep(300);
  EXPECT_EQ(recorder.DataBytesSent(), sent);
  // Shows that the release cut the download short and did not wait for the whole file.
  EXPECT_LT(sent, 50'000'000u);
}

// Video pieces cut by the plan out of a recorder's recordings land in the
// backup tree as streams that play from their first frame, as long as the
// piece: one starting in the middle of a recording and running to its end,
// one starting with its recording and cut before its end.
TEST_F(StowageTest, BackedUpVideoPiecesPlayFromTheirFirstFrame) {
  testing::ProgramFolder folder;
  if (!folder.AddDeviceLibrary()) GTEST_SKIP() << "libLinkwell.so is not built";
  std::filesystem::create_directories(folder.Sub("disk-d"));
  folder.Write("Drives.ini", "[Drives]\nD=" + folder.Sub("disk-d") + "\n");
  std::filesystem::create_directories(folder.Sub("English/Backup/BackupPara"));
  const std::string db = persistence::ToDatabasePath(
      platform::ProgramFolder() + "\\English\\Backup\\BackupPara\\AutoBackup.db");

  const platform::CalendarTime yesterday = DayStart(AddDays(platform::Now(), -1));
  // Turns a time of day into yesterday's system time: at(9, 40) is 9 * 3600 + 40 * 60 = 34800
  // seconds after midnight.
  const auto at = [&](int h, int m) {
    return platform::TimeToSystemTime(yesterday + platform::CalendarTime{h} * 3600 +
                                      platform::CalendarTime{m} * 60);
  };
  recorder_sim::RecorderConfig config;
  config.name = "video";
  config.deviceType = persistence::HIK_DEVICE;
  config.channels.push_back({"CAM 1", {}});
  // Runs from 9:40 to 10:20, so the plan's hour cuts off its beginning and leaves 10:00 to 10:20.
  config.channels[0].files.push_back(
      recorder_sim::MakeVideoFile("video", 1, 1, at(9, 40), at(10, 20), "IMKH"));
  // Runs from 10:50 to 11:10, so the plan's hour cuts off its end and leaves 10:50 to 11:00.
  config.channels[0].files.push_back(
      recorder_sim::MakeVideoFile("video", 1, 1, at(10, 50), at(11, 10), "IMKH"));
  recorder_sim::Recorder recorder(config);
  ASSERT_TRUE(recorder.Start());

  persistence::ServerInfo info{};
  std::snprintf(info.szName, sizeof info.szName, "video");
  std::snprintf(info.szAddress, sizeof info.szAddress, "%s", config.address.c_str());
  std::snprintf(info.szUser, sizeof info.szUser, "%s", config.user.c_str());
  std::snprintf(info.szPassword, sizeof info.szPassword, "%s", recorder_sim::kDefaultPassword);
  info.wPort = recorder.Port();
  info.wDeviceType = config.deviceType;
  ASSERT_EQ(persistence::SaveServerList(db, {&info}), 1);
  persistence::BackupPlan plan{};
  // Only the hour from 10 o'clock, on every weekday.
  for (int day = 0; day < 7; ++day) plan.rows[0].cells[day * 24 + 10] = RECORD_ALL;
  // Cells are indexed by day * 24 + hour, so the loop above sets 10, 34 and so on up to 154.
  // Covering all seven days keeps the test independent of the weekday it runs on.
  plan.startDate = DayStartOf(yesterday);
  plan.endDate = DayEndOf(yesterday);
  plan.endWay = 1;
  ASSERT_EQ(persistence::SavePlan(db, "video", plan), 1);
  ASSERT_EQ(persistence::SaveDriveEnabled(db, 'D', true), 1);

  Host host;
  CStowage* instance = CStowage::GetInstance(&host, 0);
  ASSERT_NE(instance, nullptr);
  BackupManager& manager = BackupEngine::Instance()->Manager();
  ASSERT_TRUE(manager.FindServer("video")->LoggedIn());
  ASSERT_EQ(manager.StartBackup("video", 1), 1);
  // One success row is expected for each of the two pieces, so the files are complete before the
  // engine is released and they are opened.
  ASSERT_TRUE(
      testing::WaitUntil([&] { return LogRowsContaining("Download Success") == 2; }, 60000));
  EXPECT_EQ(CStowage::ReleaseInstance(), 1);

  std::vector<std::filesystem::path> pieces;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Sub("disk-d"))) {
    if (entry.is_regular_file() && entry.path().extension() == ".mp4")
      pieces.push_back(entry.path());
  }
  // Directory iteration has no fixed order, while expected[] is in time order; the check relies on
  // the paths sorting by time.
  std::sort(pieces.begin(), pieces.end());
  ASSERT_EQ(pieces.size(), 2u);
  // Seconds of each piece: from 10:00 to its file's end at 10:20, and from
  // its file's start at 10:50 to the end of the hour.
  const std::int64_t expected[] = {std::int64_t{20} * 60, std::int64_t{10} * 60};
  // Length of one key frame interval in milliseconds, the amount by which a piece may be longer
  // than planned.
  constexpr std::int64_t kKeyMs =
      1000 * recorder_sim::kVideoKeyFrameInterval / recorder_sim::kVideoFramesPerSecond;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    SCOPED_TRACE(pieces[i].string());
    players::MediaFile media;
    ASSERT_TRUE(media.Open(pieces[i].string(), players::kStreamHeaderBytes));
    // A piece ends before the next hour's first second, or with its file.
    EXPECT_GE(media.DurationMs(), expected[i] * 1000 - 1000);
    // For the first piece, 20 minutes, the two bounds are 1199000 ms and 1200000 ms plus one key
    // frame interval.
    EXPECT_LE(media.DurationMs(), expected[i] * 1000 + kKeyMs);
    players::DecodedFrame frame;
    ASSERT_TRUE(media.NextFrame(frame));
    // The first frame that decodes must also be the first of the stream; a piece that began
    // between key frames would lose its opening frames and start later than 0.
    EXPECT_EQ(frame.ptsMs, 0);
    std::int64_t last = 0;
    while (media.NextFrame(frame)) last = frame.ptsMs;
    // The last frame is shown for one frame period, so its time plus that period must equal the
    // duration. This proves that decoding reached the end and did not stop at a broken frame.
    EXPECT_EQ(last + 1000 / recorder_sim::kVideoFramesPerSecond, media.DurationMs());
  }
}

// The device library is registered against the configuration window, which
// hands its notifications back to the library as they came.
TEST_F(StowageTest, DeviceNotificationsGoBackToTheDeviceLibraryUnchanged) {
  testing::ProgramFolder folder;
  if (!folder.AddDeviceLibrary()) GTEST_SKIP() << "libLinkwell.so is not built";
  recorder_sim::RecorderConfig config;
  config.name = "nvr";
  config.deviceType = persistence::HIK_DEVICE;
  config.channels.push_back({"CAM 1", {}});
  recorder_sim::Recorder recorder(config);
  ASSERT_TRUE(recorder.Start());

  Host host;
  CStowage* instance = CStowage::GetInstance(&host, 0);
  ASSERT_NE(instance, nullptr);
  HostDeviceRecord info{};
  std::snprintf(info.szName, sizeof info.szName, "nvr");
  std::snprintf(info.szAddress, sizeof info.szAddress, "%s", config.address.c_str());
  std::snprintf(info.szUser, sizeof info.szUser, "%s", config.user.c_str());
  std::snprintf(info.szPassword, sizeof info.szPassword, "%s", recorder_sim::kDefaultPassword);
  info.wPort = recorder.Port();
  info.wDeviceType = config.deviceType;
  instance->AddDevices(&info, 1);
  BackupManager& manager = BackupEngine::Instance()->Manager();
  // Notifications are matched by device id, so the server has to be logged in before the test can
  // address one to it.
  ASSERT_EQ(manager.Connect("nvr"), 1);
  instance->ShowConfigWindow(0, 0);
  config_ui::CConfigDlg* window = BackupEngine::Instance()->ConfigWindow();
  ASSERT_TRUE(testing::WaitUntil([&] { return window->FindServerEntry("nvr") != nullptr; }));
  BackupServer* server = manager.FindServer("nvr");
  ASSERT_TRUE(server->LoggedIn());
  const auto id = static_cast<platform::WPARAM>(server->DeviceId());

  // Another device's drop, and a report that is not a drop, change nothing.
  ASSERT_TRUE(platform::PostMessage(window->Handle(), WM_LINKWELL_NOTIFY, id + 1, 0));
  ASSERT_TRUE(platform::PostMessage(window->Handle(), WM_LINKWELL_NOTIFY, id, 1));
  // No change is expected, so there is no condition to wait for; a few rounds of event processing
  // give both messages the chance to be handled.
  for (int i = 0; i < 5; ++i) testing::ProcessEvents();
  EXPECT_TRUE(server->LoggedIn());
  EXPECT_EQ(LogRowsWithText("Server Disconnect!"), 0);
  // This row would mean that the library had refused a notification, so its absence shows that
  // both were accepted although they changed nothing.
  EXPECT_EQ(LogRowsWithText("m_linkwell.Linkwell_MessageProcedure() Fail."), 0);

  // The right id together with 0: only this combination may log the server out, and it must log
  // the disconnect once.
  ASSERT_TRUE(platform::PostMessage(window->Handle(), WM_LINKWELL_NOTIFY, id, 0));
  ASSERT_TRUE(testing::WaitUntil([&] { return !server->LoggedIn(); }));
  EXPECT_EQ(LogRowsWithText("Server Disconnect!"), 1);
  // The login-state message that follows shows the server offline.
  QTreeWidgetItem* entry = window->FindServerEntry("nvr");
  // The tree entry is updated by a later message than the logout itself, so its icon is polled and
  // not checked at once.
  EXPECT_TRUE(testing::WaitUntil(
      [&] { return entry->data(0, Qt::UserRole + 1).toInt() == config_ui::kImageBoxOffline; }));
}

}  // namespace
}  // namespace recolta
