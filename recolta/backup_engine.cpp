/*
 * Creates, starts and tears down the engine behind CStowage, and forwards the host's calls to its
 * manager and window. GetInstance builds a BackupEngine, runs StartUp and stores it in g_engine
 * only on success; ReleaseInstance runs ShutDown, then deletes it. StartUp depends on its order:
 * language paths, log, configuration checks, manager, then window, because the database path comes
 * from the language folder and refusals after the first step go to the log. Other threads learn of
 * the window only through the atomic handle, which is 0 whenever the window may not be used.
 */
#include "recolta/backup_engine.h"

#include <cstring>

#include "config_ui/config_dlg.h"
#include "persistence/config_store.h"
#include "persistence/sqlite_db.h"
#include "persistence/system_log.h"
#include "platform/program_folder.h"
#include "program_folder/config_carry_over.h"
#include "program_folder/config_database.h"
#include "program_folder/language_folder.h"
#include "ui_common/qt_window_sink.h"

namespace recolta {

namespace {

BackupEngine* g_engine = nullptr;
// Borrowed from the host and not deleted here; each GetInstance that creates an engine replaces
// it.
CStowageImp* g_host = nullptr;

}  // namespace

BackupEngine::BackupEngine() : manager_(std::make_unique<BackupManager>()) {}

// Manager first, then the window object.
BackupEngine::~BackupEngine() {
  windowHandle_ = 0;
  manager_.reset();
  dialog_.reset();
}

BackupEngine* BackupEngine::Instance() {
  return g_engine;
}

// A false return can leave the engine partly brought up, so the caller runs ShutDown() before
// deleting it, as GetInstance does.
bool BackupEngine::StartUp(platform::HWND parent) {
  parent_ = parent;
  if (!program_folder::SetUpLanguageResources()) return false;
  persistence::TheSystemLog().Open(platform::EngineTextLogPath(), platform::SysParaPath());
  // Nor is a new language's empty folder: the configuration comes along.
  const program_folder::CarryOver carried = program_folder::CarryOverConfigDatabase();
  if (carried.outcome == program_folder::CarryOverOutcome::kCarried) {
    persistence::TheSystemLog().LogSystem(persistence::LOG_NOTE, "%s.", carried.Describe().c_str());
  } else if (carried.outcome == program_folder::CarryOverOutcome::kFailed) {
    persistence::TheSystemLog().LogSystem(persistence::LOG_ERROR, "%s. The engine does not start.",
                                          carried.Describe().c_str());
    return false;
  }
  // A damaged configuration is not an empty one: starting would back up
  // nothing and the first save would write over what may still be saved.
  const std::string database =
      persistence::ToDatabasePath(program_folder::ConfigDatabaseFile(ResourceFolder()));
  std::string problem;
  if (persistence::CheckConfigDatabase(database, &problem) ==
      persistence::DatabaseHealth::Damaged) {
    persistence::TheSystemLog().LogSystem(
        persistence::LOG_ERROR, "%s The engine does not start.",
        persistence::DamagedDatabaseAdvice(database, problem).c_str());
    return false;
  }
  // A manager without its device library stays idle; the window still works.
  manager_->Init(this);
  dialog_ = std::make_unique<config_ui::CConfigDlg>(*this, ui_common::WidgetFromHandle(parent_));
  // Published only once the window is fully built; until then ConfigWindowHandle() gives other
  // threads 0.
  windowHandle_ = dialog_->Handle();
  manager_->RegisterDeviceMessages();
  return true;
}

// Also runs after a StartUp that returned early, when dialog_ is still null and Init was not
// called.
void BackupEngine::ShutDown() {
  // The window stops its query worker before it goes; the other threads stop
  // finding it first.
  windowHandle_ = 0;
  dialog_.reset();
  manager_->DeInit();
}

platform::HWND BackupEngine::ConfigWindowHandle() const {
  return windowHandle_.load();
}

std::string BackupEngine::ResourceFolder() const {
  return program_folder::Resources().languageFolder;
}

void BackupEngine::ConfigWindowClosed() {
  if (g_host != nullptr) g_host->OnConfigWindowClosed(1);
}

int BackupEngine::ShowConfigWindow(int, int) {
  // Returns 0 here as well, so the result does not tell the host whether a window was shown.
  if (dialog_ == nullptr) return 0;
  dialog_->RefreshServerTree();
  dialog_->show();
  dialog_->RunFirstShow();
  return 0;
}

int BackupEngine::AddDevices(const HostDeviceRecord* records, int count) {
  if (records == nullptr || count < 1) return 0;
  for (int i = 0; i < count; ++i) {
    persistence::ServerInfo info;
    // The byte copy relies on both records having the same size, which a static_assert in the
    // header checks.
    std::memcpy(&info, &records[i], sizeof info);
    manager_->AddServer(&info);
  }
  return 0;
}

int BackupEngine::AddHostDevices(const persistence::ServerInfo* records, int count) {
  if (records == nullptr || count < 1) return 0;
  for (int i = 0; i < count; ++i) manager_->AddServer(&records[i]);
  return 0;
}

}  // namespace recolta

CStowage::CStowage() = default;
CStowage::CStowage(const CStowage&) = default;
CStowage& CStowage::operator=(const CStowage&) {
  return *this;
}

CStowage* CStowage::GetInstance(CStowageImp* host, RecoltaWindow parent) {
  using recolta::BackupEngine;
  // An existing engine wins over both arguments: a later call changes neither host nor parent.
  if (recolta::g_engine != nullptr) return recolta::g_engine;
  if (host == nullptr) return nullptr;
  auto* instance = new BackupEngine();
  recolta::g_host = host;
  if (!instance->StartUp(parent)) {
    instance->ShutDown();
    delete instance;
    return nullptr;
  }
  recolta::g_engine = instance;
  return instance;
}

// Returns 1 with or without an engine, so repeated calls are harmless.
int CStowage::ReleaseInstance() {
  if (recolta::g_engine == nullptr) return 1;
  recolta::g_engine->ShutDown();
  delete recolta::g_engine;
  recolta::g_engine = nullptr;
  return 1;
}
