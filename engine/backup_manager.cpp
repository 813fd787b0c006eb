/*
 * Runs the backup engine of a process: binds the device library, keeps one BackupServer per
 * recorder and drives them from a timer. Init has to come first, since it sets the database path,
 * loads and logs in the stored servers and starts the timer last. From then on Tick logs in new
 * servers, retries lost ones and lets those logged in start what is due, while the window's
 * commands find their server by name. The library reports back through two callbacks that reach
 * the manager by a process-wide pointer. DeInit undoes this in reverse: timer, servers, offsite
 * copy, library.
 */
#include "engine/backup_manager.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

#include "engine/alert_facts.h"
#include "engine/backup_server.h"
#include "engine/cfg_backup_thread.h"
#include "engine/engine_messages.h"
#include "engine/linkwell_binding.h"
#include "engine/server_status.h"
#include "engine/status_files.h"
#include "offsite/offsite_copy.h"
#include "persistence/config_store.h"
#include "persistence/missed_pieces.h"
#include "persistence/sqlite_db.h"
#include "persistence/system_params.h"
#include "platform/files.h"
#include "platform/periodic_timer.h"
#include "platform/program_folder.h"
#include "platform/sync.h"
#include "platform/window_messages.h"
#include "program_folder/config_database.h"
#include "storage/config_param_store.h"
#include "storage/storage_manager.h"

namespace engine {

namespace {

// Set by the constructor and cleared by the destructor. The library's callbacks go through it and
// do nothing while it is null.
std::atomic<BackupManager*> theManager{nullptr};

// Compares at most the size of the record's name field, so a name that fills the field without a
// terminator is not read past its end.
bool SameName(const char* a, const char* b) {
  return std::strncmp(a, b, sizeof(ServerInfo::szName)) == 0;
}

void ConnectionCallback(void*, long deviceId, int state) {
  if (BackupManager* manager = theManager.load()) manager->OnConnectionState(deviceId, state);
}

void RightCallback(void*, long deviceId, int right, void*) {
  if (BackupManager* manager = theManager.load()) manager->OnBackupRight(deviceId, right);
}

// The index is the device type handed to the library, and the table's length bounds the loop in
// Init: a line added here also adds an init call.
const char* const kDeviceTypeInitFail[] = {
    "m_linkwell.Linkwell_InitDeviceType(PCDVR_DEVICE) Fail!",
    "m_linkwell.Linkwell_InitDeviceType(HIK_DEVICE) Fail",
    "m_linkwell.Linkwell_InitDeviceType(QX5000_DEVICE) Fail",
    "m_linkwell.Linkwell_InitDeviceType(DX_DEVICE) Fail",
    "m_linkwell.Linkwell_InitDeviceType(DH_DEVICE) Fail",
};

// Bounds the loop in DeInit as the table above does the one in Init, so both need the same length
// for each type set up to be released again.
const char* const kDeviceTypeDeInitFail[] = {
    "m_linkwell.Linkwell_DeInitDeviceType(PCDVR_DEVICE) Fail.",
    "m_linkwell.Linkwell_DeInitDeviceType(HIK_DEVICE) Fail.",
    "m_linkwell.Linkwell_DeInitDeviceType(QX5000_DEVICE) Fail.",
    "m_linkwell.Linkwell_DeInitDeviceType(QX9000_DEVICE) Fail.",
    "m_linkwell.Linkwell_DeInitDeviceType(DH_DEVICE) Fail.",
};

// The environment with a release told to the alerts, unless one listens.
storage::StorageEnvironment TellingReleases(storage::StorageEnvironment environment) {
  // A listener the caller brought is kept as it is, and then no alert is sent from here.
  if (!environment.released)
    environment.released = [](const std::string& day, const std::string& path) {
      // "20240305" becomes "2024-03-05"; a text that is not eight characters long is passed on
      // unchanged.
      const std::string date =
          day.size() == 8 ? day.substr(0, 4) + "-" + day.substr(4, 2) + "-" + day.substr(6, 2)
                          : day;
      ReportAlert({"day-released", "",
                   "the disks were full: the oldest day, " + date + ", was deleted (" + path + ")",
                   true});
    };
  return environment;
}

// The reconnect interval of a choice; 60 s for one that never reconnects,
// whose passes only a test runs.
int ReconnectSeconds(int choice) {
  // Choice 2 gives 90 and 3 gives 120. Tick compares its counter with these values less one, so
  // both places have to change together.
  return choice == 2 ? 90 : choice == 3 ? 120 : 60;
}

}  // namespace

// The order of the members matters here: environment_ is declared before storage_, whose log
// function uses it, and timing_ after it, which is why the storage gets its timing from the
// parameter. The parameter store has an empty path until Init knows the database.
BackupManager::BackupManager(const EngineTiming& timing,
                             storage::StorageEnvironment storageEnvironment,
                             EngineEnvironment environment)
    : environment_(std::move(environment)),
      linkwell_(std::make_unique<LinkwellFunctions>()),
      storage_(std::make_unique<storage::StorageManager>(
          [this](const std::string& text) {
            // Passed as an argument and not as the format, so that a percent sign in the text is
            // printed as it stands.
            environment_.log.System(LOG_INFO, "%s", text.c_str());
          },
          timing.storage, TellingReleases(std::move(storageEnvironment)))),
      params_(std::make_unique<storage::ConfigParamStore>(std::string())),
      timing_(timing) {
  theManager = this;
}

BackupManager::~BackupManager() {
  // After a DeInit all three are clear and it is not run twice. After an Init that failed on an
  // incomplete library, the module alone is set and is freed here.
  if (!servers_.empty() || module_ || timerId_) DeInit();
  BackupManager* self = this;
  // Clears the pointer only if it still names this manager; one constructed later has put itself
  // there and stays reachable.
  theManager.compare_exchange_strong(self, nullptr);
}

BackupManager* BackupManager::Instance() {
  return theManager.load();
}

// Only a library that cannot be bound makes this fail, and then neither servers nor timer exist.
// Other failures, such as a folder that cannot be created or a device type that is refused, are
// logged and the start goes on.
int BackupManager::Init(ManagerOwner* owner) {
  owner_ = owner;
  const std::string resources = owner ? owner->ResourceFolder() : std::string();
  const std::string folder = program_folder::ConfigDatabaseFolder(resources);
  if (!platform::DirectoryExists(folder) && !platform::CreateDirectory(folder)) {
    environment_.log.System(LOG_ERROR, "Create Directory %s Fail !", folder.c_str());
  }
  databasePath_ = persistence::ToDatabasePath(program_folder::ConfigDatabaseFile(resources));
  params_ = std::make_unique<storage::ConfigParamStore>(databasePath_);

  if (!LoadLinkwellDll()) {
    environment_.log.System(LOG_ERROR, "LoadLinkwellDll Fail !");
    return 0;
  }
  const LinkwellFunctions& lw = *linkwell_;
  if (!lw.Linkwell_Init()) environment_.log.System(LOG_ERROR, "m_linkwell.Linkwell_Init() Fail.");
  for (int type = 0; type < static_cast<int>(std::size(kDeviceTypeInitFail)); ++type) {
    if (!lw.Linkwell_InitDeviceType(type)) {
      environment_.log.System(LOG_ERROR, "%s", kDeviceTypeInitFail[type]);
    }
  }
  // ONVIF recorders come on top of the five types every device library has.
  onvifType_ = lw.Linkwell_InitDeviceType(persistence::ONVIF_DEVICE) != 0;
  if (!onvifType_) {
    environment_.log.System(LOG_NOTE,
                            "The device library does not support ONVIF recorders (device type "
                            "%d); they cannot log in.",
                            persistence::ONVIF_DEVICE);
  }
  // Before the servers are loaded, because a login may wait for this callback and the loading
  // below logs in.
  lw.Linkwell_RegisterPCDVRRightCallBack(&RightCallback, this);

  // Each record is added before it is connected, since Connect looks the server up by name. A
  // failed login does not end the loading; the reconnect passes try that server again if the
  // reconnect choice allows them.
  persistence::LoadServerList(databasePath_, [this](const ServerInfo& info) {
    AddServer(&info);
    Connect(info.szName);
  });
  LoadSystemParams();
  ConfigureStatusFiles();
  // Set before the copy starts, so that its first failure is reported too. The line passed in is
  // used for a failure only; the end of one gets a fixed sentence.
  offsite::SetOffsiteFailureHook([](bool failing, const std::string& line) {
    ReportAlert({"offsite-failing", "", failing ? line : "the offsite copy works again", failing});
  });
  offsite::StartOffsiteCopy(databasePath_);
  storage_->SetDayCopiedCheck(offsite::CopiedDayCheck());

  // Cleared before the timer starts, as Tick returns at once while it is set. The timer comes last
  // because a tick uses the servers, the parameters and the storage set up above.
  stopping_ = false;
  timerId_ = platform::timeSetEvent(timing_.tick.periodMs, 0, [this] { Tick(); });
  if (timerId_ == 0) environment_.log.System(LOG_ERROR, "timeSetEvent() Fail");
  return 1;
}

void BackupManager::LoadSystemParams() {
  ParamTable table;
  persistence::LoadParams(databasePath_, &table);
  // The table just read is the starting point for the tick's comparison, so that later only what
  // differs from it is taken up.
  paramWatch_.SetSeen(table);
  reconnectChoice_ = persistence::LoadIntParam(databasePath_, persistence::kAutoReconIntervalKey);
  const int diskFull = persistence::LoadIntParam(databasePath_, persistence::kDiskFullKey);
  storage_->DetectFixedDrives();
  storage_->LoadDiskParams(*params_);
  storage_->SetDiskFullPolicy(diskFull);
}

// Runs on every fifth tick. For each changed key the value in force is compared before it is
// replaced, so that the log line appears only when something really changed.
void BackupManager::TakeUpStoredParams() {
  ParamTable table;
  // A failed read leaves the values in force and does not reach the comparison, where an empty
  // table could pass for a change.
  if (!persistence::LoadParams(databasePath_, &table)) return;
  for (const std::string& key : paramWatch_.Changed(table)) {
    const std::string& value = table[key];
    // Text that is no number counts as 0, which for the reconnect interval means no reconnecting.
    const int number = std::atoi(value.c_str());
    bool applied = false;
    if (key == persistence::kAutoReconIntervalKey) {
      applied = reconnectChoice_.exchange(number) != number;
    } else if (key == persistence::kDiskFullKey) {
      applied = storage_->DiskFullPolicy() != number;
      // Set even when the number is the same; the comparison above decides only about the log
      // line.
      storage_->SetDiskFullPolicy(number);
    } else if (key.size() == 10 && key.rfind("SaveDisk_", 0) == 0 &&
               persistence::DriveEntryOfLetter(key[9]) >= 0) {
      // "SaveDisk_" has nine characters, so in "SaveDisk_D" the letter is at index 9. Exactly
      // "YES" enables the drive; any other text disables it.
      const int entry = persistence::DriveEntryOfLetter(key[9]);
      applied = storage_->IsDriveEnabled(entry) != (value == "YES");
      storage_->SetDriveEnabled(entry, value == "YES");
    }
    // The system setup's Save has applied its own values already.
    if (applied) {
      environment_.log.System(LOG_INFO, "System parameter %s=%s taken up: %s.", key.c_str(),
                              value.c_str(), persistence::ParamMeaning(key, value).c_str());
    }
  }
}

bool BackupManager::LoadLinkwellDll() {
  module_ = platform::LoadLibrary(platform::DeviceLibraryPath());
  if (!module_) return false;
  // An incomplete library stays loaded until the shut-down frees it.
  bound_ = BindLinkwellFunctions(module_, linkwell_.get(), environment_.log);
  return bound_;
}

// The function table is emptied and bound_ cleared before the module goes, so that Linkwell()
// gives null and no pointer into the unloaded library is left.
void BackupManager::FreeLinkwellDll() {
  bound_ = false;
  *linkwell_ = LinkwellFunctions{};
  if (module_) platform::FreeLibrary(module_);
  module_ = nullptr;
}

void BackupManager::RegisterDeviceMessages() {
  const HWND window = WindowHandle();
  // Without a window or a bound library nothing is registered, so this has to be called after Init
  // and once the window exists.
  if (!window || !bound_) return;
  if (!linkwell_->Linkwell_RegisterMsgCallback(window, WM_LINKWELL_NOTIFY, &ConnectionCallback)) {
    environment_.log.System(LOG_ERROR, "m_linkwell.Linkwell_RegisterMsgCallback() Fail.");
  }
}

int BackupManager::DeInit() {
  // Set before the timer is stopped, so that a tick that still begins does nothing.
  stopping_ = true;
  if (timerId_) {
    platform::timeKillEvent(timerId_);
    timerId_ = 0;
  }
  std::vector<BackupServer*> taken;
  {
    // Waits for a pass or a right callback that is using a server. Once the list is empty neither
    // can reach one, and the servers are deleted below without holding the locks.
    platform::LockGuard guard(lock_);
    platform::LockGuard list(listLock_);
    taken.swap(servers_);
  }
  for (BackupServer* server : taken) {
    // The list is empty by now, so FreeSlot finds no other holder and releases the slot.
    FreeSlot(server->Slot());
    // After the delete: its worker reports no more.
    const std::string name = server->Name();
    delete server;
    environment_.status->Forget(name);
  }
  offsite::StopOffsiteCopy();
  offsite::SetOffsiteFailureHook({});
  // The library's functions may be called only while it is bound; a module that loaded but was
  // incomplete goes straight to being freed.
  if (bound_) {
    for (int type = 0; type < static_cast<int>(std::size(kDeviceTypeDeInitFail)); ++type) {
      if (!linkwell_->Linkwell_DeInitDeviceType(type)) {
        environment_.log.System(LOG_ERROR, "%s", kDeviceTypeDeInitFail[type]);
      }
    }
    if (onvifType_ && !linkwell_->Linkwell_DeInitDeviceType(persistence::ONVIF_DEVICE)) {
      environment_.log.System(LOG_ERROR,
                              "m_linkwell.Linkwell_DeInitDeviceType(ONVIF_DEVICE) Fail.");
    }
    onvifType_ = false;
    if (!linkwell_->Linkwell_DeInit()) {
      environment_.log.System(LOG_ERROR, "m_linkwell.Linkwell_DeInit() Fail.");
    }
  }
  FreeLinkwellDll();
  return 1;
}

int BackupManager::OnDeviceMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!bound_) return 0;
  const int result = linkwell_->Linkwell_MessageProcedure(hwnd, message, wParam, lParam);
  if (!result) environment_.log.System(LOG_ERROR, "m_linkwell.Linkwell_MessageProcedure() Fail.");
  return result;
}

void BackupManager::AddServer(const persistence::ServerInfo* record) {
  // A null record or a name already taken changes nothing, so names stay unique in the list and a
  // lookup has one answer.
  if (!record || ServerExists(record->szName)) return;
  // The manager owns the server from here on; DeleteServer or DeInit deletes it.
  auto* server = new BackupServer(this, record, environment_);
  server->SetSlot(static_cast<platform::WORD>(GetDevSvrIndex()));
  platform::LockGuard guard(lock_);
  platform::LockGuard list(listLock_);
  servers_.push_back(server);
  // Raised after the server is in the list, so the tick that takes the flag finds it there.
  firstPassDue_ = true;
}

// Takes the lowest free slot: with 0 and 2 taken it gives 1. When all sixteen are taken it logs
// and returns 0, so the new server shares slot 0 with its holder.
int BackupManager::GetDevSvrIndex() {
  for (int slot = 0; slot < kServerSlots; ++slot) {
    if (!slots_[slot]) {
      slots_[slot] = true;
      return slot;
    }
  }
  environment_.log.System(LOG_ERROR, "GetDevSvrIndex() Fail.");
  return 0;
}

void BackupManager::FreeSlot(int slot) {
  if (slot < 0 || slot >= kServerSlots) return;
  // A slot shared by a seventeenth server stays taken while one holds it.
  for (BackupServer* server : servers_) {
    if (server->Slot() == slot) return;
  }
  slots_[slot] = false;
}

bool BackupManager::ServerExists(const char* name) const {
  return FindServer(name) != nullptr;
}

BackupServer* BackupManager::FindServer(const char* name) const {
  if (!name) return nullptr;
  for (BackupServer* server : servers_) {
    if (SameName(server->Name(), name)) return server;
  }
  return nullptr;
}

BackupServer* BackupManager::FindServerBySerial(WPARAM serial) const {
  for (BackupServer* server : servers_) {
    if (server->Serial() == serial) return server;
  }
  return nullptr;
}

ServerInfo* BackupManager::GetServerInfo(const char* name) const {
  BackupServer* server = FindServer(name);
  return server ? server->Info() : nullptr;
}

std::vector<BackupServer*> BackupManager::Servers() const {
  return servers_;
}

int BackupManager::Connect(const char* name) {
  BackupServer* server = FindServer(name);
  if (!server) return 0;
  // The outcome is posted to the window either way, success or failure.
  const bool loggedIn = server->Back_ConnectServer() != 0;
  server->PostLoginState(loggedIn);
  return loggedIn ? 1 : 0;
}

int BackupManager::StartBackup(const char* name, int) {
  BackupServer* server = FindServer(name);
  return server ? server->StartBackup() : 0;
}

void BackupManager::StopBackup(const char* name) {
  BackupServer* server = FindServer(name);
  if (!server) return;
  // The user's stop also holds back a restart planned for the next login.
  server->CancelRestart();
  server->StopBackup(true);
}

int BackupManager::SetPlan(const char* name, const BackupPlan& plan) {
  BackupServer* server = FindServer(name);
  if (!server) return 0;
  server->SetPlan(plan);
  return 1;
}

int BackupManager::GetPlan(const char* name, BackupPlan* plan) const {
  BackupServer* server = FindServer(name);
  if (!server || !plan) return 0;
  server->GetPlan(plan);
  return 1;
}

// Stores the plan the server holds now, so a new plan has to be given through SetPlan first.
int BackupManager::SavePlan(const char* name) {
  BackupServer* server = FindServer(name);
  if (!server) return 0;
  BackupPlan plan;
  server->GetPlan(&plan);
  return persistence::SavePlan(databasePath_, persistence::ServerNameOf(*server->Info()), plan);
}

void BackupManager::SetBackupRange(const char* name, int endWay, CalendarTime start,
                                   CalendarTime end) {
  if (BackupServer* server = FindServer(name)) server->SetBackupRange(endWay, start, end);
}

int BackupManager::DeleteServer(const char* name) {
  BackupServer* server = FindServer(name);
  if (!server) return 0;
  // Nor may a reconnect pass restart it while it goes: its worker would
  // write a resume point after the rows are deleted.
  server->CancelRestart();
  server->StopBackup(true);
  {
    // Taken off the list under both locks, so that no tick pass and no right callback is using the
    // server when it is deleted below.
    platform::LockGuard guard(lock_);
    platform::LockGuard list(listLock_);
    servers_.erase(std::find(servers_.begin(), servers_.end(), server));
  }
  server->Back_DisConnectServer();
  persistence::DeleteServerRows(databasePath_, persistence::ServerNameOf(*server->Info()));
  persistence::DeleteMissedPiecesOf(databasePath_, persistence::ServerNameOf(*server->Info()));
  // Has to follow the removal from the list: FreeSlot would otherwise find this very server there
  // and keep the slot taken.
  FreeSlot(server->Slot());
  // Copied, because the name is still needed after the server that holds it is gone.
  const std::string deleted = server->Name();
  delete server;
  environment_.status->Forget(deleted);
  return 1;
}

bool BackupManager::HasBackupRight(const char* name) const {
  BackupServer* server = FindServer(name);
  return server && server->BackupRight();
}

bool BackupManager::IsResumeDue(const char* name) {
  BackupServer* server = FindServer(name);
  return server && server->IsResumeDue();
}

int BackupManager::SaveServerList() {
  std::vector<const ServerInfo*> infos;
  for (BackupServer* server : servers_) infos.push_back(server->Info());
  return persistence::SaveServerList(databasePath_, infos);
}

// A null argument is stored as empty text and applied as 0, which turns reconnecting off.
void BackupManager::SetSystemParams(const char* diskFull, const char* reconnectInterval) {
  const std::string diskFullText = diskFull ? diskFull : "";
  const std::string reconnectText = reconnectInterval ? reconnectInterval : "";
  persistence::SaveSystemParamTexts(databasePath_, diskFullText, reconnectText);
  reconnectChoice_ = std::atoi(reconnectText.c_str());
  storage_->SetDiskFullPolicy(std::atoi(diskFullText.c_str()));
}

void BackupManager::Tick() {
  if (stopping_) return;
  // The flag is cleared before the pass, so a server added meanwhile raises it again and gets its
  // turn on the next tick.
  if (firstPassDue_.exchange(false)) FirstPass();
  const int previous = reconnectTicks_++;
  ++monitorTicks_;
  const int choice = reconnectChoice_;
  if (choice == 0) {
    // Held at zero while reconnecting is off, so that a choice made later starts with a full
    // interval.
    reconnectTicks_ = 0;
  } else if ((choice == 1 && previous >= 59) || (choice == 2 && previous >= 89) ||
             (choice == 3 && previous >= 119)) {
    ReconnectPass();
  }
  if (monitorTicks_ >= 5) {
    monitorTicks_ = 0;
    // Before the monitor pass, so that whatever it starts already works with the new values.
    TakeUpStoredParams();
    MonitorPass();
  }
  // For the status: when servers that are not logged in are tried next.
  const int interval = choice == 0 ? 0 : ReconnectSeconds(choice);
  // With an interval of 60, 20 ticks counted and a period of 1000 ms, the next try is shown 40 s
  // from now. Zero stands for no try planned, or for no clock.
  environment_.status->SetNextReconnect(
      interval == 0 || !environment_.now
          ? 0
          : environment_.now() + static_cast<std::int64_t>(interval - reconnectTicks_) *
                                     timing_.tick.periodMs / 1000);
  TheStatusWriter().WriteDue(*environment_.status);
}

void BackupManager::ReconnectPass() {
  reconnectTicks_ = 0;
  // Held across the logins, so a server cannot be deleted during one; a change of the list waits
  // until the pass is over.
  platform::LockGuard guard(lock_);
  const int passSeconds = ReconnectSeconds(reconnectChoice_);
  for (BackupServer* server : servers_) {
    if (server->LoggedIn()) continue;
    if (!server->Backoff().TryNow()) continue;
    const bool loggedIn = server->Back_ConnectServer() != 0;
    // Gives the number of coming passes this server sits out. With 3 left out and passes 60 s
    // apart, the line below announces the next try in 240 s.
    const int leftOut = server->Backoff().Record(server->LastLogin(), passSeconds);
    if (server->LastLogin() == LoginOutcome::kRefused) {
      environment_.log.Server(LOG_WARING, server->Name(), "",
                              "Login Refused %d Time(s) In A Row, Next Try In %d s!",
                              server->Backoff().Refusals(), (leftOut + 1) * passSeconds);
    }
    // A failed retry posts no state, unlike Connect and the first pass.
    if (!loggedIn) continue;
    server->PostLoginState(true);
    // Read after the login: the stop of a disconnect that came in meanwhile
    // has counted by now, and a user's stop clears the restart before it
    // counts.
    const std::uint64_t stopsSeen = server->StopCount();
    if (server->RestartAfterReconnect()) {
      // Cleared before the start, so one disconnect leads to one restart at most, even if the
      // start is declined.
      server->SetRestartAfterReconnect(false);
      if (server->StartBackupFromTick(stopsSeen)) {
        environment_.log.Server(LOG_INFO, server->Name(), "",
                                "Server Restart The Current Backup Plan After Disconnect!");
      }
    }
  }
}

void BackupManager::FirstPass() {
  platform::LockGuard guard(lock_);
  for (BackupServer* server : servers_) {
    if (!server->TakeFirstPass()) continue;
    // A server that Connect has already tried in vain is left to the reconnect passes.
    if (!server->LoggedIn() && !server->LoginTried()) {
      server->PostLoginState(server->Back_ConnectServer() != 0);
    }
    if (server->LoggedIn()) server->Monitor();
  }
}

void BackupManager::MonitorPass() {
  platform::LockGuard guard(lock_);
  for (BackupServer* server : servers_) {
    if (server->LoggedIn()) server->Monitor();
  }
}

HWND BackupManager::WindowHandle() const {
  return owner_ ? owner_->ConfigWindowHandle() : 0;
}

void BackupManager::Post(UINT message, WPARAM wParam, LPARAM lParam) const {
  if (const HWND window = WindowHandle()) platform::PostMessage(window, message, wParam, lParam);
}

void BackupManager::OnConnectionState(long deviceId, int state) {
  // Only state 0, the loss of a connection, is acted on.
  if (state != 0) return;
  for (BackupServer* server : servers_) {
    if (server->DeviceId() != deviceId) continue;
    server->SetLoggedIn(false);
    environment_.status->SetLoggedIn(server->Name(), false, "connection to the recorder lost");
    ReportAlert({"unreachable", server->Name(), "the connection to the recorder was lost", true});
    if (server->AutoBackup()) {
      // The restart flag and the exit reason are set before the stop, so that the worker ends as
      // disconnected. CancelRestart is not called here, unlike in the user's stop, because the
      // reconnect pass needs the flag.
      server->SetRestartAfterReconnect(true);
      if (CCfgBackupThread* worker = server->Worker()) worker->SetExitReason(SERVER_DISCONNECT);
    }
    server->StopBackup(true);
    server->PostLoginState(false);
    environment_.log.Server(LOG_WARING, server->Name(), "", "Server Disconnect!");
  }
}

void BackupManager::OnBackupRight(long deviceId, int right) {
  // A library thread, possibly while the tick holds the manager lock for a
  // login that waits for this very call: only the list lock is taken.
  platform::LockGuard list(listLock_);
  for (BackupServer* server : servers_) {
    if (server->DeviceId() != deviceId) continue;
    // Logged before the waiting login is released, so that the line is
    // there when the login returns.
    if (right == 0) {
      environment_.log.Server(LOG_WARING, server->Name(), "",
                              "Server has No Limit to back up files !");
    }
    // Called with the list lock held, so the server cannot be deleted under the library's thread.
    server->OnBackupRight(right);
    return;
  }
}

}  // namespace engine
