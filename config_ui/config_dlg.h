// The engine's main configuration window: the server tree with its context
// menu, the buttons, and the engine's message sink (login and backup state,
// list changes, device notifications). The system log view on its right is
// a LogView.
#pragma once

#include <QPoint>
#include <memory>
#include <string>

#include "config_ui/dialog_template.h"
#include "config_ui/log_view.h"
#include "config_ui/tree_entries.h"
#include "persistence/records.h"
#include "platform/window_messages.h"
#include "ui_common/qt_window_sink.h"

class QAction;
class QLineEdit;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

namespace config_ui {

class EngineAccess;

enum ConfigDlgControl {
  IDD_CONFIG = 5000,
  IDC_SAVE = 5000,
  IDC_CLOSE = 5001,
  IDC_SYSTEM_SETUP = 5002,
  IDC_SYSTEM_QUERY = 5003,
  IDC_SYSTEM_CLEAR = 5004,
  IDC_QUERY_FILTER = 5089,
  IDC_STATIC_TREE_TIP = 5084,
  IDC_STATIC_LOG_TIP = 5085,
  IDC_SERVER_TREE = 5102,
  IDC_LOG_LIST = 5057,
};

class CConfigDlg : public SkinnedDialog {
 public:
  // Created hidden; parent is the host's window (may be null).
  CConfigDlg(EngineAccess& engine, QWidget* parent = nullptr);
  // Stops the query worker first.
  ~CConfigDlg() override;

  platform::HWND Handle() const { return sink_.Handle(); }

  void RefreshServerTree();
  void RemoveServer(const std::string& name);
  void AddOrUpdateServerEntry(const persistence::ServerInfo& info);
  void ApplyLoginState(const std::string& name, unsigned deviceType, bool loggedIn);
  void ApplyBackupState(const std::string& name, unsigned deviceType, bool running);
  void RunFirstShow();

  // Right click at a point of the tree's viewport: sets the selection
  // fields, greys the commands and pops the menu up.
  void OnTreeContextMenu(const QPoint& viewportPos);
  void OnTreeLeftClick(const QPoint& viewportPos);
  void OnMenuCommand(int command);
  void OnSave();
  void OnSystemSetup();
  void OnClose();
  void OnWindowMessage(const platform::MSG& msg);

  QMenu* ContextMenu() const { return menu_; }
  QAction* MenuAction(int command) const;
  const std::string& SelectedServer() const { return selectedServer_; }
  int SelectedChannelCount() const { return selectedChannelCount_; }
  QTreeWidget* Tree() const { return tree_; }
  LogView& Log() { return *logView_; }
  QTreeWidget* LogList() const { return logView_->List(); }
  // The entry data of a tree item, null for none.
  static TreeItemData* EntryData(QTreeWidgetItem* item);
  QTreeWidgetItem* FindServerEntry(const std::string& name) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void InitialiseTexts();
  void InitialiseMenu();
  void InsertChannelEntries(QTreeWidgetItem* server, const persistence::ServerInfo& info);
  void SetEntryImage(QTreeWidgetItem* item, int image);
  void OnSetServerPlan();

  EngineAccess& engine_;
  std::string selectedServer_;
  int selectedChannelCount_ = 0;
  bool firstShow_ = true;
  program_folder::COLORREF buttonColor_ = 0;
  QTreeWidget* tree_ = nullptr;
  QLineEdit* filter_ = nullptr;
  QMenu* menu_ = nullptr;
  QPoint dragOffset_;
  bool dragging_ = false;

  // Made once the window has its handle, which the worker posts to.
  std::unique_ptr<LogView> logView_;

  // Last member: unregistered first, before anything its handler uses.
  ui_common::QtWindowSink sink_;
};

}  // namespace config_ui
