/*
 * Holds the one engine instance and ties the backup manager to the configuration window. Start-up
 * chooses the language folder, opens the log, initialises the manager, builds the window and only
 * then registers that window for device messages. Shut-down goes the other way, with the window
 * leaving before the manager lets go of its servers. Calls from the host are passed on to one of
 * the two.
 */
#include "engine/backup_engine.h"

#include "config_ui/config_dlg.h"
#include "persistence/system_log.h"
#include "platform/files.h"
#include "ui_common/language_folder.h"
#include "ui_common/qt_window_sink.h"

namespace engine {

namespace {

BackupEngine* g_engine = nullptr;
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

bool BackupEngine::StartUp(platform::HWND parent) {
  parent_ = parent;
  if (!ui_common::SelectLanguageFolder()) return false;
  // Changes the shared folder name itself, so ResourceFolder and the manager's database lookup see
  // the Backup subfolder from here on.
  ui_common::LanguageFolder += "\\Backup\\";
  platform::CreateDirectory(ui_common::LanguageFolder);
  ui_common::SetResourceFiles("TextRes.ini", "ControlPos.ini", "TextRes.ini");
  persistence::TheSystemLog().Open(ui_common::ProgramFolder + "\\Stowage.txt",
                                   ui_common::ProgramFolder + "\\Syspara.ini");
  // A manager without its device library stays idle; the window still works.
  manager_->Init(this);
  dialog_ = std::make_unique<config_ui::CConfigDlg>(*this, ui_common::WidgetFromHandle(parent_));
  windowHandle_ = dialog_->Handle();
  // The manager asks back for the window handle, so this has to follow the assignment above;
  // without a handle it would register nothing.
  manager_->RegisterDeviceMessages();
  return true;
}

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
  return ui_common::LanguageFolder;
}

void BackupEngine::ConfigWindowClosed() {
  if (g_host != nullptr) g_host->OnConfigWindowClosed(1);
}

int BackupEngine::ShowConfigWindow(int, int) {
  if (dialog_ == nullptr) return 0;
  dialog_->RefreshServerTree();
  dialog_->show();
  dialog_->RunFirstShow();
  return 0;
}

int BackupEngine::AddDevices(const persistence::HostDeviceRecord* records, int count) {
  if (records == nullptr || count < 1) return 0;
  // Records whose name the manager already holds are ignored there, so the host may hand over the
  // same list again.
  for (int i = 0; i < count; ++i) manager_->AddServer(&records[i]);
  return 0;
}

}  // namespace engine

CStowage::CStowage() = default;
CStowage::CStowage(const CStowage&) = default;
// Assignment copies nothing and leaves the object as it was.
CStowage& CStowage::operator=(const CStowage&) {
  return *this;
}

CStowage* CStowage::GetInstance(CStowageImp* host, platform::HWND parent) {
  using engine::BackupEngine;
  // Once an engine exists both arguments are ignored, so even a null host gets the running
  // instance.
  if (engine::g_engine != nullptr) return engine::g_engine;
  if (host == nullptr) return nullptr;
  auto* instance = new BackupEngine();
  engine::g_host = host;
  if (!instance->StartUp(parent)) {
    // ShutDown also copes with a start that ended before the window was built.
    instance->ShutDown();
    delete instance;
    return nullptr;
  }
  // Published only after a successful start, so Instance returns null while StartUp is running.
  engine::g_engine = instance;
  return instance;
}

// Returns 1 whether or not there was an instance, and a later GetInstance may build a new one.
int CStowage::ReleaseInstance() {
  if (engine::g_engine == nullptr) return 1;
  engine::g_engine->ShutDown();
  delete engine::g_engine;
  engine::g_engine = nullptr;
  return 1;
}
