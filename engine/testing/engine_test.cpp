#include "engine/testing/engine_test.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/backup_server.h"
#include "engine/cfg_backup_thread.h"
#include "engine/engine_messages.h"
#include "persistence/config_store.h"
#include "persistence/sqlite_db.h"
#include "persistence/system_params.h"
#include "platform/data_protection.h"
#include "platform/debug_output.h"
#include "platform/program_folder.h"
#include "platform/sync.h"
#include "program_folder/config_database.h"

namespace engine::testing {

EngineTiming FastTiming() {
  EngineTiming timing;
  timing.tick.periodMs = 3600 * 1000;  // tests run the tick passes themselves
  // Ends as soon as the right comes; long enough for it to come on a busy
  // machine.
  timing.server.rightWaitMs = 2000;
  timing.server.stopPollMs = 5;
  timing.server.quitWaitMs = 5;
  timing.worker.pollMs = 5;
  timing.worker.pollsWithoutData = 200;  // a second without data
  timing.worker.pauseMs = 20;
  timing.storage.beepDurationMs = 1;
  timing.storage.beepPauseMs = 1;
  return timing;
}

CalendarTime At(CalendarTime day, int hour, int minute, int second) {
  SYSTEMTIME st = platform::TimeToSystemTime(day);
  st.wHour = static_cast<platform::WORD>(hour);
  st.wMinute = static_cast<platform::WORD>(minute);
  st.wSecond = static_cast<platform::WORD>(second);
  st.wMilliseconds = 0;
  return platform::SystemTimeToTime(st);
}

std::string DateText(CalendarTime day) {
  const SYSTEMTIME st = platform::TimeToSystemTime(day);
  return std::to_string(st.wYear) + "-" + std::to_string(st.wMonth) + "-" + std::to_string(st.wDay);
}

std::string EndLine(const char* state, CalendarTime day) {
  return std::string("****** Backup Plan End (") + state + "), Date: " + DateText(day);
}

std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

BackupPlan WholeDayPlan(CalendarTime day) {
  BackupPlan plan;
  std::memset(&plan, 0, sizeof plan);
  for (auto& row : plan.rows) std::memset(row.cells, RECORD_ALL, sizeof row.cells);
  plan.startDate = platform::TimeToSystemTime(day);
  plan.endDate = DayEndOf(day);
  plan.endWay = 1;
  return plan;
}

BackupPlan HourPlan(CalendarTime day, int hour, const std::vector<int>& cells) {
  BackupPlan plan;
  std::memset(&plan, 0, sizeof plan);
  for (std::size_t row = 0; row < cells.size(); ++row) {
    for (int weekday = 0; weekday < 7; ++weekday)
      plan.rows[row].cells[24 * weekday + hour] = static_cast<std::uint8_t>(cells[row]);
  }
  plan.startDate = platform::TimeToSystemTime(day);
  plan.endDate = DayEndOf(day);
  plan.endWay = 1;
  return plan;
}

persistence::ServerInfo OnvifRecordOf(const std::string& name, std::uint16_t port) {
  persistence::ServerInfo info;
  std::memset(&info, 0, sizeof info);
  std::strncpy(info.szName, name.c_str(), sizeof info.szName - 1);
  std::strcpy(info.szAddress, "127.0.0.1");
  std::strcpy(info.szUser, "admin");
  std::strcpy(info.szPassword, "secret");
  info.wPort = port;
  info.wDeviceType = persistence::ONVIF_DEVICE;
  return info;
}

std::vector<std::string> FolderNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  if (!std::filesystem::exists(folder)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

EngineTest::EngineTest() {
  programFolder_ = platform::ProgramFolder();
  resourceFolder_ = programFolder_ + "\\English\\Backup\\";
  // The host path of the same folder that resourceFolder_ names with backslashes.
  std::filesystem::create_directories(std::filesystem::path(programFolder_) / "English" / "Backup");
  platform::SetKeyFileForTests(programFolder_ + "/key/protection.key");
  UseDeviceLibrary(std::filesystem::path(RECOLTA_PROGRAM_FOLDER) / "libLinkwell.so");
  // The hook holds this, so the destructor has to remove it before the members it writes to are
  // gone.
  platform::SetDebugOutputCapture([this](const std::string& text) { Capture(text); });
}

void EngineTest::TearDown() {
  StopManager();
}

// StopManager does nothing if TearDown has already run. The order matters: the manager ends while
// its recorders still answer, and the capture is removed only after both, so their last output is
// still taken.
EngineTest::~EngineTest() {
  StopManager();
  recorders_.clear();
  platform::SetDebugOutputCapture({});
  platform::SetKeyFileForTests("");
}

std::string EngineTest::DatabasePath() const {
  return persistence::ToDatabasePath(program_folder::ConfigDatabaseFile(resourceFolder_));
}

std::filesystem::path EngineTest::AddBackupDrive() {
  std::filesystem::path drive = drives_.Add('D', "fixed");
  std::filesystem::create_directories(std::filesystem::path(programFolder_) / "English" / "Backup" /
                                      "BackupPara");
  EXPECT_EQ(persistence::SaveDriveEnabled(DatabasePath(), 'D', true), 1);
  return drive;
}

void EngineTest::SaveServer(const persistence::ServerInfo& info, const BackupPlan& plan) {
  const persistence::ServerInfo* records[] = {&info};
  EXPECT_EQ(persistence::SaveServerList(DatabasePath(), {std::begin(records), std::end(records)}),
            1);
  EXPECT_EQ(persistence::SavePlan(DatabasePath(), persistence::ServerNameOf(info), plan), 1);
}

BackupProgress EngineTest::StoredProgress(const std::string& server) const {
  BackupProgress progress = NewServerProgress();
  persistence::LoadProgress(DatabasePath(), server, &progress);
  return progress;
}

void EngineTest::UseDeviceLibrary(const std::filesystem::path& library) {
  // create_symlink throws when the name already exists, so the link made earlier, by the
  // constructor for one, has to go first.
  RemoveDeviceLibrary();
  std::filesystem::create_symlink(library,
                                  std::filesystem::path(programFolder_) / "libLinkwell.so");
}

void EngineTest::RemoveDeviceLibrary() {
  // remove does not fail when there is no such file, so this can be called repeatedly.
  std::filesystem::remove(std::filesystem::path(programFolder_) / "libLinkwell.so");
}

recorder_sim::Recorder& EngineTest::AddRecorder(const std::string& name, std::uint16_t deviceType,
                                                const std::vector<std::string>& channels,
                                                int right) {
  recorder_sim::RecorderConfig config;
  config.name = name;
  config.deviceType = deviceType;
  config.right = right;
  for (const std::string& channel : channels) config.channels.push_back({channel, {}});
  // The vector holds pointers, so references returned earlier stay valid when it grows.
  recorders_.push_back(std::make_unique<recorder_sim::Recorder>(config));
  // A failed start marks the test as failed but does not stop it; the caller still gets its
  // reference.
  EXPECT_TRUE(recorders_.back()->Start());
  return *recorders_.back();
}

persistence::ServerInfo EngineTest::RecordOf(const recorder_sim::Recorder& recorder,
                                             const std::string& name) const {
  persistence::ServerInfo info;
  // With the whole record zeroed and each copy limited to one byte less than its field, every text
  // ends in a NUL. A longer text is cut.
  std::memset(&info, 0, sizeof info);
  const recorder_sim::RecorderConfig config = recorder.Config();
  std::strncpy(info.szName, name.c_str(), sizeof info.szName - 1);
  std::strncpy(info.szAddress, config.address.c_str(), sizeof info.szAddress - 1);
  std::strncpy(info.szUser, config.user.c_str(), sizeof info.szUser - 1);
  // Taken from the simulator's default, not from the recorder's configuration.
  std::strncpy(info.szPassword, recorder_sim::kDefaultPassword, sizeof info.szPassword - 1);
  info.wPort = recorder.Port();
  info.wDeviceType = config.deviceType;
  return info;
}

BackupManager& EngineTest::StartManager(const EngineTiming& timing,
                                        storage::StorageEnvironment environment) {
  manager_ = std::make_unique<BackupManager>(timing, std::move(environment));
  // The fixture is passed as the owner, so the manager gets its window handle and resource folder
  // from it.
  manager_->Init(this);
  manager_->RegisterDeviceMessages();
  return *manager_;
}

void EngineTest::StopManager() {
  // Makes a second call, or one without a started manager, harmless.
  if (!manager_) return;
  manager_->DeInit();
  manager_.reset();
}

std::vector<platform::MSG> EngineTest::Pump(unsigned ms) {
  std::vector<platform::MSG> others;
  // One fixed deadline for the whole call. With ms = 100 and a message after 30 ms, the next wait
  // is about 70 ms, so a steady stream of messages cannot prolong it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    const std::optional<platform::MSG> msg = sink_.Wait(static_cast<platform::DWORD>(left.count()));
    if (!msg) break;
    // Without a manager the notifications are returned with the other messages instead of being
    // lost.
    if (msg->message == WM_LINKWELL_NOTIFY && manager_) {
      manager_->OnDeviceMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    } else {
      others.push_back(*msg);
    }
  }
  return others;
}

std::vector<platform::MSG> EngineTest::TakeMessages() {
  return sink_.TakeAll();
}

bool EngineTest::PumpUntil(const std::function<bool()>& done, unsigned timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    Pump(20);
  }
  return done();
}

BackupServer& EngineTest::Server(const char* name) {
  return *manager_->FindServer(name);
}

int EngineTest::WorkerState(const char* name) {
  CCfgBackupThread* worker = Server(name).Worker();
  return worker ? worker->State() : 0;
}

void EngineTest::Capture(const std::string& text) {
  // Each log line arrives as prefix "|time|LEVEL: server[channel] :", the
  // message, then "\r\n".
  platform::LockGuard guard(logMutex_);
  if (text == "\r\n") {
    // A line end counts only after both a prefix and a text; otherwise it belongs to other output
    // and just resets the state.
    if (pendingParts_ == 2) {
      LogLine line;
      // For "|10:15|INFO: Gate[2] :" the second bar is at 6 and the blank at 12, which gives level
      // "INFO:", server "Gate" and channel "2". The search starts at 1 to skip the leading bar.
      const std::size_t afterTime = pendingPrefix_.find('|', 1);
      const std::size_t blank = pendingPrefix_.find(' ', afterTime);
      const std::size_t open = pendingPrefix_.find('[', blank == std::string::npos ? 0 : blank);
      const std::size_t close = pendingPrefix_.rfind(']');
      // A prefix of another shape still yields a line, with its text but with empty level, server
      // and channel.
      if (afterTime != std::string::npos && blank != std::string::npos &&
          open != std::string::npos && close != std::string::npos && open > blank) {
        line.level = pendingPrefix_.substr(afterTime + 1, blank - afterTime - 1);
        line.server = pendingPrefix_.substr(blank + 1, open - blank - 1);
        line.channel = pendingPrefix_.substr(open + 1, close - open - 1);
      }
      line.text = pendingText_;
      logs_.push_back(line);
      // Wakes the waiting helpers, which count the lines again under the same mutex.
      logChanged_.NotifyAll();
    }
    pendingParts_ = 0;
    return;
  }
  // Other writers of the debugger output (the device library) may come in
  // between lines; a log line always starts with its prefix.
  const bool prefix =
      text.size() >= 2 && text.front() == '|' && text.compare(text.size() - 2, 2, " :") == 0;
  // A new prefix drops an unfinished line and starts over.
  if (prefix) {
    pendingPrefix_ = text;
    pendingParts_ = 1;
  } else if (pendingParts_ == 1) {
    pendingText_ = text;
    pendingParts_ = 2;
  }
}

std::vector<LogLine> EngineTest::Logs() {
  platform::LockGuard guard(logMutex_);
  // Returns a copy, so callers can go through the lines while the engine keeps logging.
  return logs_;
}

void EngineTest::ClearLogs() {
  platform::LockGuard guard(logMutex_);
  logs_.clear();
}

int EngineTest::CountLog(const std::string& level, const std::string& text) {
  int count = 0;
  for (const LogLine& line : Logs()) {
    // An empty level matches every level.
    if (line.text == text && (level.empty() || line.level == level)) ++count;
  }
  return count;
}

bool EngineTest::WaitForLog(const std::string& text, unsigned timeoutMs, int times) {
  platform::UniqueLock guard(logMutex_);
  // Lines already logged since the last ClearLogs count too, so a message that came before the
  // call is not missed. The result is false when the time runs out first.
  return logChanged_.WaitFor(guard, std::chrono::milliseconds(timeoutMs),
                             [&]() REQUIRES(logMutex_) {
                               int count = 0;
                               for (const LogLine& line : logs_) count += line.text == text;
                               return count >= times;
                             });
}

bool EngineTest::WaitForServerLog(const std::string& server, const std::string& text,
                                  unsigned timeoutMs, int times) {
  platform::UniqueLock guard(logMutex_);
  return logChanged_.WaitFor(guard, std::chrono::milliseconds(timeoutMs),
                             [&]() REQUIRES(logMutex_) {
                               int count = 0;
                               for (const LogLine& line : logs_)
                                 count += line.text == text && line.server == server;
                               return count >= times;
                             });
}

int EngineTest::CountServerLog(const std::string& server, const std::string& text) {
  int count = 0;
  for (const LogLine& line : Logs()) count += line.text == text && line.server == server;
  return count;
}

int EngineTest::FindLog(const std::string& text, int from) {
  const std::vector<LogLine> lines = Logs();
  // A negative from starts at 0. The index refers to the list since the last ClearLogs, so from =
  // result + 1 finds the next match and checks the order of messages.
  for (int i = std::max(from, 0); i < static_cast<int>(lines.size()); ++i) {
    if (lines[i].text == text) return i;
  }
  return -1;
}

}  // namespace engine::testing
