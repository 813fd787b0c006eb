#include "config_ui/testing/window_test_env.h"

#include <QWidget>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "config_ui/config_dlg.h"
#include "config_ui/dialog_template.h"
#include "persistence/system_log.h"
#include "platform/data_protection.h"
#include "platform/program_folder.h"
#include "program_folder/language_folder.h"

// The font library keeps a few allocations for the life of the process.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the name the leak checker looks up
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n";
}

namespace config_ui::testing {

namespace fs = std::filesystem;

ProgramFolder::ProgramFolder(bool withLanguage) {
  EnsureApplication();
  platform::SetKeyFileForTests(Sub("key"));
  if (withLanguage) {
    fs::create_directories(Sub("English/Backup"));
    for (const char* file : {"TextRes.ini", "ControlPos.ini"}) {
      fs::copy_file(fs::path(RECOLTA_SOURCE_DIR) / "resources/English/Backup" / file,
                    Sub(std::string("English/Backup/") + file));
    }
    program_folder::SetUpLanguageResources();
  }
  persistence::TheSystemLog().Open(platform::EngineTextLogPath(), platform::SysParaPath());
}

ProgramFolder::~ProgramFolder() {
  persistence::TheSystemLog().Close();
}

bool ProgramFolder::AddDeviceLibrary() const {
  const fs::path built = fs::path(RECOLTA_PROGRAM_FOLDER) / "libLinkwell.so";
  if (!fs::exists(built)) return false;
  std::error_code error;
  // The error_code overload turns a failed link, such as one that already exists, into a false
  // result instead of an exception.
  fs::create_symlink(built, Sub("libLinkwell.so"), error);
  return !error;
}

TestEngine::TestEngine() : manager_(std::make_unique<engine::BackupManager>()) {
  manager_->Init(this);
}

TestEngine::~TestEngine() {
  // The manager was given this object as its owner, so it is shut down here while the owner is
  // still whole; the unique_ptr frees it afterwards.
  manager_->DeInit();
}

int TestEngine::AddHostDevices(const persistence::ServerInfo* records, int count) {
  for (int i = 0; i < count; ++i) manager_->AddServer(&records[i]);
  return 0;
}

platform::HWND TestEngine::ConfigWindowHandle() const {
  return window_ != nullptr ? window_->Handle() : 0;
}

std::string TestEngine::ResourceFolder() const {
  return program_folder::Resources().languageFolder;
}

persistence::ServerInfo MakeServer(const std::string& name, int deviceType, int channels) {
  persistence::ServerInfo info{};
  std::snprintf(info.szName, sizeof info.szName, "%s", name.c_str());
  std::snprintf(info.szAddress, sizeof info.szAddress, "127.0.0.1");
  info.wPort = 1;
  info.wDeviceType = static_cast<std::uint16_t>(deviceType);
  info.wChannelCount = static_cast<std::uint16_t>(channels);
  // Channel names count from 1: index 0 is "CAM 1". The channel count must fit the record's name
  // array.
  for (int i = 0; i < channels; ++i) {
    std::snprintf(info.szChannelName[i], sizeof info.szChannelName[i], "CAM %d", i + 1);
  }
  return info;
}

namespace {

void CaptureTip(QWidget*, const QString& text) {
  TipCapture::Texts().append(text);
}

}  // namespace

TipCapture::TipCapture() {
  // The list outlives each capture, so texts from an earlier test are dropped first. Captures
  // should not overlap, because the end of one resets the presenter for both.
  Texts().clear();
  SetTipPresenter(&CaptureTip);
}

TipCapture::~TipCapture() {
  SetTipPresenter(nullptr);
}

QStringList& TipCapture::Texts() {
  static QStringList texts;
  return texts;
}

}  // namespace config_ui::testing
