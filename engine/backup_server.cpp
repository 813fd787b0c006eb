/*
 * Holds one recorder's record, plan, login and resume point, and starts, stops and restarts the
 * worker thread that runs its passes. A user's start and the tick's Monitor meet in
 * StartBackupChecked, which posts the work; the pass then calls back here for segments, progress
 * and the next day. The worker's state links the two sides: THREAD_RUN means a pass is under way,
 * other values tell Monitor whether to start again or log out first. controlLock_ orders starts
 * and stops, planLock_ covers the plan and progressLock_ the resume point, while stopCount_ voids
 * a start decided before a stop.
 */
#include "engine/backup_server.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/backup_manager.h"
#include "engine/backup_progress.h"
#include "engine/cfg_backup_thread.h"
#include "engine/channel_folder.h"
#include "engine/engine_messages.h"
#include "engine/linkwell_binding.h"
#include "engine/login_report.h"
#include "persistence/config_store.h"
#include "platform/sync.h"
#include "storage/backup_file_name.h"

namespace engine {

namespace {

// Copies at most size - 1 bytes into a zeroed target, so the result is terminated even when the
// source fills its field without a terminator: 10 characters into 8 bytes keep the first 7. size
// must be at least 1, or size - 1 wraps around.
void CopyCut(char* to, std::size_t size, const char* from, std::size_t fromSize) {
  std::memset(to, 0, size);
  std::memcpy(to, from, strnlen(from, std::min(fromSize, size - 1)));
}

// Messages name a server by this number instead of a pointer, so one still queued after the server
// is gone refers to nothing freed. Counting starts at 1 because PostLoginState sends 0 where no
// server is meant.
std::atomic<platform::WPARAM> nextSerial{1};

// user is the object registered in Back_ConnectServer; it has to stay alive until
// Back_DisConnectServer registers null in its place.
void DataCallback(long handle, const unsigned char* data, unsigned int size, long, void* user) {
  static_cast<BackupServer*>(user)->OnData(handle, data, size);
}

}  // namespace

// record must not be null, as it is read before the body runs. A null manager is allowed: plan,
// progress and timing then keep their defaults and no device is added.
BackupServer::BackupServer(BackupManager* manager, const ServerInfo* record,
                           const EngineEnvironment& environment)
    : serial_(nextSerial++),
      piecesSetting_(persistence::PiecesAtOnceOf(record->bPiecesAtOnce)),
      manager_(manager),
      environment_(environment),
      progress_(NewServerProgress()),
      timing_(manager ? manager->Timing().server : ServerTiming{}) {
  // Zero is RECORD_NO in the grid, so a plan that is not loaded selects nothing.
  std::memset(&plan_, 0, sizeof plan_);
  std::memcpy(&info_, record, sizeof info_);
  const std::string name = persistence::ServerNameOf(info_);
  if (manager_) {
    persistence::LoadPlan(manager_->DatabasePath(), name, &plan_);
    // The store moves a progress whose last channel was finished to the
    // next day.
    persistence::LoadProgress(manager_->DatabasePath(), name, &progress_);
  }
  // Has to follow both loads, since the dates are worked out from the plan and the resume point
  // together.
  const PlanDates dates = InitialPlanDates(plan_, progress_, environment_.now());
  backupDay_ = dates.backupDay;
  endDate_ = dates.endDate;
  endWay_ = dates.endWay;

  if (DeviceType() == persistence::PCDVR_DEVICE) {
    // Other devices have no event, so a test of rightEvent_ further down also tells whether this
    // is a PC recorder.
    rightEvent_ = std::make_unique<platform::Event>(true, false);
  }

  const LinkwellFunctions* lw = manager_ ? manager_->Linkwell() : nullptr;
  if (lw) {
    DeviceAddRecord add;
    std::memset(&add, 0, sizeof add);
    CopyCut(add.szName, sizeof add.szName, info_.szName, sizeof info_.szName);
    CopyCut(add.szAddress, sizeof add.szAddress, info_.szAddress, sizeof info_.szAddress);
    CopyCut(add.szUser, sizeof add.szUser, info_.szUser, sizeof info_.szUser);
    CopyCut(add.szPassword, sizeof add.szPassword, info_.szPassword, sizeof info_.szPassword);
    add.wPort = info_.wPort;
    add.wDeviceType = info_.wDeviceType;
    add.wUseDns = info_.wUseDns;
    CopyCut(add.szDnsAddress, sizeof add.szDnsAddress, info_.szDnsAddress,
            sizeof info_.szDnsAddress);
    add.wDnsPort = info_.wDnsPort;
    deviceId_ = lw->Linkwell_AddDevice(add);
  }
  // Not fatal: the object stays in place, and connecting, disconnecting and the pass each turn
  // back on an id of -1.
  if (deviceId_ == -1) {
    environment_.log.Server(LOG_ERROR, Name(), "", "Add Device Fail! m_lDeviceID = %d",
                            static_cast<int>(deviceId_));
  }
}

BackupServer::~BackupServer() {
  // Set before the wait, so that no new start gets through and no more messages are posted while
  // the worker winds down.
  destroying_ = true;
  EndWorker();
}

// The pass is ended first and the thread after it: quitting is posted only once the state has left
// THREAD_RUN, and the object is deleted only after the join.
void BackupServer::EndWorker() {
  CCfgBackupThread* worker = worker_.load();
  if (!worker) return;
  worker->SetRunFlag(false);
  while (worker->State() == THREAD_RUN) platform::Sleep(timing_.stopPollMs);
  worker->PostQuit();
  while (!worker->Join(timing_.quitWaitMs)) platform::Sleep(timing_.quitWaitMs);
  // Cleared before the delete, so that OnData, which may run on another thread, no longer picks
  // the worker up.
  worker_ = nullptr;
  delete worker;
}

// Logs in, again if need be, and returns the number of channels that can be backed up, 0 on any
// failure. Login-bound state is reset before the login call and the outcome is spread to the plan,
// the status and the log after it.
WORD BackupServer::Back_ConnectServer() {
  if (deviceId_ == -1 || !manager_) {
    environment_.log.Server(LOG_ERROR, Name(), "",
                            "Back_ConnectServer() m_lDeviceID == -1 or pMgr == NULL");
    return 0;
  }
  const LinkwellFunctions* lw = manager_->Linkwell();
  if (!lw) return 0;
  loginTried_ = true;
  if (loggedIn_) lw->Linkwell_Logout(deviceId_);
  lw->Linkwell_SetPlaybackCallBack(deviceId_, &DataCallback, this, 0, 0);
  // Reset before the login: an answer left from the last one would satisfy the wait at once, and
  // resetting later could wipe out the new answer.
  if (rightEvent_) rightEvent_->Reset();
  // LimitPiecesAtOnce only lowers this value, so a new login is what lifts a limit found during
  // the previous one.
  loginPieces_ = persistence::kMaxPiecesAtOnce;

  loggedIn_ = lw->Linkwell_Login(deviceId_, &info_.wChannelCount);
  if (loggedIn_) {
    // The record holds the names of 64 channels; the rest cannot be backed up.
    if (info_.wChannelCount > persistence::kMaxChannels) {
      environment_.log.Server(LOG_WARING, Name(), "",
                              "The Device Reports %d Channels, Only The First %d Are Backed Up.",
                              info_.wChannelCount, persistence::kMaxChannels);
      // Cut before the loop below, which writes into the name table and would otherwise run past
      // its end.
      info_.wChannelCount = persistence::kMaxChannels;
    }
    const int count = info_.wChannelCount;
    for (int ch = 0; ch < count; ++ch) {
      char* name = info_.szChannelName[ch];
      if (name[0] == '\0') {
        // Only empty names are filled in, channel 0 as "CAM 1".
        std::snprintf(name, persistence::kChannelNameSize, "CAM %d", ch + 1);
      }
    }
  } else {
    info_.wChannelCount = 0;
    environment_.log.Server(LOG_WARING, Name(), "", "Login Fail!");
  }
  // The failure code is asked for only after a failed login; a refusal is kept apart from other
  // failures.
  lastLogin_ = loggedIn_ ? LoginOutcome::kLoggedIn
               : LoginFailureCode(*lw, deviceId_) == LINKWELL_LOGIN_REFUSED
                   ? LoginOutcome::kRefused
                   : LoginOutcome::kOtherFailure;
  {
    platform::LockGuard guard(loginReportLock_);
    ReportLogin(environment_, *lw, deviceId_, Name(), loggedIn_ != 0, &loggedReason_);
  }
  {
    // A running pass reads the plan in SelectSegments, hence the lock. The count is at most 64 by
    // now, so the mask drops nothing.
    platform::LockGuard guard(planLock_);
    plan_.channelCount = static_cast<std::uint8_t>(info_.wChannelCount & 0xFF);
  }
  if (loggedIn_) ReportLoginSuccess();
  // Cleared after a failed login as well, which lets Monitor and CheckWorker order a logout again.
  forcedLogout_ = false;
  return info_.wChannelCount;
}

// Running into the timeout changes nothing: backupRight_ keeps its value, and a late answer still
// counts because each start reads it anew.
void BackupServer::ReportLoginSuccess() {
  // A PC recorder's login is complete with its answer on the backup right.
  if (rightEvent_ && !rightEvent_->Wait(timing_.rightWaitMs)) {
    environment_.log.Server(LOG_WARING, Name(), "",
                            "Login Incomplete Cam:[%d]: No Backup Right Came Within %u ms, "
                            "The Last Known Right Holds!",
                            info_.wChannelCount, static_cast<unsigned>(timing_.rightWaitMs));
    return;
  }
  environment_.log.Server(LOG_INFO, Name(), "", "Login Success Cam:[%d]!", info_.wChannelCount);
  if (rightEvent_ && !backupRight_) {
    environment_.log.Server(
        LOG_WARING, Name(), "",
        "The Recorder Gave No Backup Right: Nothing Is Backed Up Until It Does!");
  }
}

void BackupServer::Back_DisConnectServer() {
  // Done ahead of the checks, so the board shows the server as logged out even when there is no
  // device to log out.
  environment_.status->SetLoggedIn(Name(), false, "");
  if (deviceId_ == -1 || !manager_) {
    environment_.log.Server(LOG_ERROR, Name(), "",
                            "Back_DisConnectServer() m_lDeviceID == -1 or pMgr == NULL");
    return;
  }
  const LinkwellFunctions* lw = manager_->Linkwell();
  if (!lw) return;
  if (loggedIn_) {
    lw->Linkwell_Logout(deviceId_);
    loggedIn_ = 0;
  }
  // Also done when not logged in, since connecting registers the callback before the outcome of
  // the login is known.
  lw->Linkwell_SetPlaybackCallBack(deviceId_, nullptr, nullptr, 0, 0);
}

// A snapshot taken when the worker is created. Environment and storage are passed as pointers and
// must outlive the worker; the name, database path and ids are copies that do not follow later
// changes.
WorkerContext BackupServer::MakeWorkerContext() const {
  WorkerContext context;
  context.environment = &environment_;
  context.device = manager_ ? manager_->Linkwell() : nullptr;
  context.storage = manager_ ? &manager_->Storage() : nullptr;
  context.server = Name();
  context.database = manager_ ? manager_->DatabasePath() : std::string();
  context.deviceId = deviceId_;
  context.slot = slot_;
  return context;
}

void BackupServer::OnBackupRight(int right) {
  // Stored before the event is set, so whoever wakes in ReportLoginSuccess already sees the new
  // right.
  backupRight_ = right > 0 ? 1 : 0;
  if (rightEvent_) rightEvent_->Set();
}

void BackupServer::OnData(long handle, const void* data, std::size_t size) {
  // Loaded once, so the test and the call use the same pointer. Data that comes in without a
  // worker is dropped.
  if (CCfgBackupThread* worker = worker_.load()) worker->WriteData(handle, data, size);
}

int BackupServer::PiecesAtOnce() const {
  return std::min(piecesSetting_, loginPieces_.load());
}

// Lowers the limit to what was seen playing, but not below 1, so that one piece can still go on.
// From 4, a call with 2 stores 2 and returns true; a later call with 3 returns false. When another
// thread gets in between, the failed exchange reloads now and the test is made again.
bool BackupServer::LimitPiecesAtOnce(int playing) {
  const int limit = std::max(playing, 1);
  int now = loginPieces_.load();
  while (limit < now) {
    if (loginPieces_.compare_exchange_weak(now, limit)) return true;
  }
  return false;
}

int BackupServer::StartBackup() {
  return StartBackupChecked(false, 0);
}

int BackupServer::StartBackupFromTick(std::uint64_t stopsSeen) {
  return StartBackupChecked(true, stopsSeen);
}

// Returns 1 when a pass is running or was just posted, else 0. autoBackup_ goes on even if the
// start then fails for want of a login or a due day, which leaves it to the tick to try again.
int BackupServer::StartBackupChecked(bool fromTick, std::uint64_t stopsSeen) {
  if (destroying_ || backupRight_ == 0) return 0;
  platform::LockGuard guard(controlLock_);
  // Compared under the lock that StopBackup counts under: a stop since the tick looked makes this
  // start void, so the tick cannot undo it.
  if (fromTick && stopCount_ != stopsSeen) return 0;
  autoBackup_ = true;
  CCfgBackupThread* worker = worker_.load();
  if (!worker) {
    // Created before the login test, because Monitor does nothing without a worker.
    worker = new CCfgBackupThread(MakeWorkerContext(), *this,
                                  manager_ ? manager_->Timing().worker : WorkerTiming{});
    if (!worker->Start()) {
      delete worker;
      return 0;
    }
    worker_ = worker;
  }
  if (!LoggedIn()) return 0;
  if (DueDays() > 0) {
    PostBackupState(true);
    if (worker->State() != THREAD_RUN) {
      worker->SetRunFlag(true);
      // Marked before the start is posted, so that a stop arriving in between waits for this pass
      // and does not take the worker for idle.
      worker->MarkRunning();
      worker->PostStart();
    }
    return 1;
  }
  // A running pass keeps its state, so that a stop still waits for it.
  if (worker->State() != THREAD_RUN) worker->SetState(THREAD_NORMAL_EXIT);
  // A continuous plan that has caught up is shown as running although 0 is returned: it only waits
  // for the next day to be over.
  if (endWay_ == 0) PostBackupState(true);
  return 0;
}

// Returns once the pass has ended, so it must not be called on the worker's own thread, which
// would wait for itself. The wait lies outside controlLock_ and does not block other callers.
// Without clearAuto the tick may start a new pass afterwards.
void BackupServer::StopBackup(bool clearAuto) {
  if (destroying_) return;
  if (clearAuto) environment_.log.Server(LOG_INFO, Name(), "", "Stop Auto Backup Plan.");
  CCfgBackupThread* worker = worker_.load();
  {
    platform::LockGuard guard(controlLock_);
    PostBackupState(false);
    // The flag first, then the count: a tick that still saw the flag on
    // has read the old count.
    if (clearAuto) autoBackup_ = false;
    ++stopCount_;
    if (worker) worker->SetRunFlag(false);
  }
  if (!worker) return;
  while (worker->State() == THREAD_RUN) platform::Sleep(timing_.stopPollMs);
}

void BackupServer::LogoutForRestart(std::uint64_t stopsSeen) {
  {
    platform::LockGuard guard(controlLock_);
    // If a stop came since the caller looked, the login is left alone and no restart is asked for.
    if (stopCount_ != stopsSeen) return;
    restartAfterReconnect_ = true;
    forcedLogout_ = true;
  }
  Back_DisConnectServer();
  // Repeated because Back_DisConnectServer returns early, with the flag untouched, when there is
  // no device or library.
  loggedIn_ = 0;
}

void BackupServer::Monitor() {
  CheckWorker();
  // Taken before autoBackup_ is read; the other way round, a stop between the two reads would go
  // unnoticed.
  const std::uint64_t stopsSeen = stopCount_;
  CCfgBackupThread* worker = worker_.load();
  if (!autoBackup_ || !worker || worker->State() != THREAD_NORMAL_EXIT || DueDays() <= 0) return;
  if (DeviceType() == persistence::PCDVR_DEVICE && !forcedLogout_ && endWay_ == 0) {
    const CalendarTime now = environment_.now();
    // Copies, because DayCount moves both of its arguments.
    CalendarTime from = backupDay_;
    CalendarTime to = now;
    // DayCount counts both ends: backup day the 9th and today the 10th give 2, less 1 is 1. So a
    // PC recorder on a continuous plan with just yesterday due gets a new login before its pass.
    if (DayCount(&from, &to, false, now) - 1 == 1) {
      LogoutForRestart(stopsSeen);
      return;
    }
  }
  StartBackupFromTick(stopsSeen);
}

void BackupServer::CheckWorker() {
  const std::uint64_t stopsSeen = stopCount_;
  CCfgBackupThread* worker = worker_.load();
  if (!autoBackup_ || !worker) return;
  // Read once, so both tests judge the same state and at most one of them acts, even if the
  // restart changes it.
  const int state = worker->State();
  if (state == ERROR_DISK || state == ERROR_OTHERS) {
    environment_.log.Server(LOG_ERROR, Name(), "",
                            "Backup Exception ,Restart The Current Backup Plan.");
    StartBackupFromTick(stopsSeen);
  }
  // A pass that ended as disconnected while the library still counts the
  // server logged in (a failed search) starts over as a failed download does.
  if (!forcedLogout_ && (state == FILE_DWONLOAD_TIMEOUT || state == FILE_DWONLOAD_ERROR ||
                         state == SERVER_DISCONNECT)) {
    LogoutForRestart(stopsSeen);
  }
}

bool BackupServer::IsResumeDue() {
  const BackupProgress progress = Progress();
  if (!ResumeDue(progress, endWay_, endDate_, ChannelCount(), environment_.now())) return false;
  // The stored channel number may lie outside the name table; the log line then goes without a
  // channel name.
  const std::string channel =
      progress.channel < static_cast<std::uint32_t>(persistence::kMaxChannels)
          ? ChannelName(static_cast<int>(progress.channel))
          : std::string();
  environment_.log.Server(LOG_NOTE, Name(), channel.c_str(), "startup breakpoint backup");
  return true;
}

// Does nothing once automatic backup is off, so a pass winding down after StopBackup(true) leaves
// the saved resume point as it was.
void BackupServer::RecordProgress(int channel, bool done) {
  if (!autoBackup_ || !manager_) return;
  const BackupProgress progress =
      MakeProgress(Name(), static_cast<std::uint32_t>(ChannelCount()), backupDay_,
                   static_cast<std::uint32_t>(channel), done);
  {
    platform::LockGuard guard(progressLock_);
    progress_ = progress;
  }
  // Saved outside the lock, so readers of Progress do not wait for the database.
  persistence::SaveProgress(manager_->DatabasePath(), persistence::ServerNameOf(info_), progress);
}

void BackupServer::AdvanceBackupDay() {
  // Run calls this while its state is still THREAD_RUN, which keeps SetBackupRange from setting
  // the dates at the same moment.
  backupDay_ = AdvancedBackupDay(backupDay_, Progress(), DueDays());
}

// Moves backwards only. With day 10 in progress at channel 5, day 10 channel 7 changes nothing, as
// the pass gets there anyway; day 10 channel 2 or any channel of day 9 moves the server back.
void BackupServer::MoveBackTo(CalendarTime day, int channel) {
  day = DayStart(day);
  const BackupProgress progress = Progress();
  const CalendarTime current = DayStart(backupDay_);
  // A resume point of another day does not count: the pass would begin at channel 0, so nothing on
  // the current day lies before it.
  const int first = ProgressDay(progress) == current ? FirstChannel(progress, ChannelCount()) : 0;
  if (day > current || (day == current && channel >= first)) return;
  backupDay_ = day;
  const BackupProgress moved = MakeProgress(Name(), static_cast<std::uint32_t>(ChannelCount()), day,
                                            static_cast<std::uint32_t>(channel), false);
  {
    platform::LockGuard guard(progressLock_);
    progress_ = moved;
  }
  environment_.log.Server(LOG_NOTE, Name(), ChannelName(channel).c_str(),
                          "Backup Moved Back To %s, To Download Set-Aside Files Again.",
                          storage::DayText(day).c_str());
  if (autoBackup_ && manager_)
    persistence::SaveProgress(manager_->DatabasePath(), persistence::ServerNameOf(info_), moved);
}

int BackupServer::DueDays() const {
  return engine::DueDays(backupDay_, endDate_, endWay_, environment_.now());
}

void BackupServer::SetBackupRange(int endWay, CalendarTime start, CalendarTime end) {
  // The automatic flag stays on, so the tick may start a pass of the old
  // dates between the stop and the change: stop again until the dates are
  // set with no pass running, and count it as a stop so that a start the
  // tick decided before goes nowhere.
  if (destroying_) return;
  for (;;) {
    StopBackup(false);
    platform::LockGuard guard(controlLock_);
    const CCfgBackupThread* worker = worker_.load();
    // Going round again releases the guard first, which StopBackup needs, as it takes the same
    // lock.
    if (worker && worker->State() == THREAD_RUN) continue;
    backupDay_ = start;
    endDate_ = end;
    endWay_ = endWay;
    ++stopCount_;
    return;
  }
}

void BackupServer::PostBackupState(bool running) {
  if (destroying_ || !manager_) return;
  manager_->Post(WM_SERVER_BACKUP_STATE, serial_, MakeStateParam(info_.wDeviceType, running));
}

void BackupServer::PostLoginState(bool loggedIn) {
  if (destroying_ || !manager_) return;
  const LPARAM state = MakeStateParam(info_.wDeviceType, loggedIn);
  manager_->Post(WM_SERVER_LOGIN_STATE, serial_, state);
  manager_->Post(WM_SERVER_LIST_CHANGED, 0, 0);
  // Sent again behind the list change, so a receiver that rebuilds its list on that message still
  // gets the state afterwards.
  manager_->Post(WM_SERVER_LOGIN_STATE, serial_, state);
}

void BackupServer::ReportWorkerState() {
  if (LoggedIn()) PostBackupState(false);
}

void BackupServer::GetPlan(BackupPlan* plan) const {
  platform::LockGuard guard(planLock_);
  *plan = plan_;
}

void BackupServer::SetPlan(const BackupPlan& plan) {
  platform::LockGuard guard(planLock_);
  plan_ = plan;
}

std::string BackupServer::ChannelName(int channel) const {
  return ChannelFolder(info_, channel);
}

BackupProgress BackupServer::Progress() const {
  platform::LockGuard guard(progressLock_);
  return progress_;
}

// The lock is held for the whole cut, so a plan changed by SetPlan takes effect between two record
// files and not within one.
void BackupServer::SelectSegments(int channel, int fileType, const SYSTEMTIME& fileStart,
                                  const SYSTEMTIME& fileEnd, std::vector<Segment>* out) const {
  platform::LockGuard guard(planLock_);
  engine::SelectSegments(plan_, channel, fileType, fileStart, fileEnd, backupDay_, out,
                         LayoutOfDevice(DeviceType()));
}

}  // namespace engine
