// Shared pieces of the configuration window tests: the application helpers,
// a temporary program folder with the English resources, a real backup
// manager behind the windows, and the texts of message boxes.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "config_ui/engine_access.h"
#include "engine/backup_manager.h"
#include "platform/testing/test_folder.h"
#include "ui_common/control_ids.h"
#include "ui_common/testing/application.h"

namespace config_ui {
class CConfigDlg;
}

namespace config_ui::testing {

using ui_common::testing::EnsureApplication;
using ui_common::testing::ProcessEvents;
using ui_common::testing::SaveScreenshot;
using ui_common::testing::WaitUntil;

// The control of a dialog with that id, as T; fails the test when missing.
template <class T>
T* Item(QWidget* dialog, int id) {
  auto* widget = qobject_cast<T*>(ui_common::GetDlgItem(dialog, id));
  EXPECT_NE(widget, nullptr) << id;
  return widget;
}

// A program folder with English\Backup\ holding the shipped TextRes.ini and
// ControlPos.ini, the language resources set up and the system log open.
class ProgramFolder : public platform::testing::TestProgramFolder {
 public:
  explicit ProgramFolder(bool withLanguage = true);
  ~ProgramFolder();
  // Links the built device library into the folder, so the manager binds it.
  bool AddDeviceLibrary() const;
};

// The engine side of the windows: a real manager whose window is the one
// the test makes.
class TestEngine : public EngineAccess, public engine::ManagerOwner {
 public:
  TestEngine();
  ~TestEngine() override;

  engine::BackupManager& Manager() override { return *manager_; }
  int AddHostDevices(const persistence::ServerInfo* records, int count) override;
  void ConfigWindowClosed() override { ++closedCalls; }
  platform::HWND ConfigWindowHandle() const override;
  std::string ResourceFolder() const override;

  void SetWindow(CConfigDlg* window) { window_ = window; }
  int closedCalls = 0;

 private:
  std::unique_ptr<engine::BackupManager> manager_;
  CConfigDlg* window_ = nullptr;
};

persistence::ServerInfo MakeServer(const std::string& name, int deviceType, int channels);

// Captures the texts of message boxes for the life of the object.
class TipCapture {
 public:
  TipCapture();
  ~TipCapture();
  static QStringList& Texts();
};

}  // namespace config_ui::testing
