/*
 * Runs the configuration window: a tree of servers and their channels, a context menu of server
 * commands and a log list with a filter. The tree mirrors the engine's servers. Engine and device
 * messages arrive through sink_ in OnWindowMessage, which updates entries by server name or passes
 * the message on. A right click stores the chosen server and its channel count, which the menu
 * command uses later. The window is hidden rather than closed, so its state lasts until the engine
 * destroys it.
 */
#include "config_ui/config_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTreeWidget>
#include <QWindow>
#include <cstring>

#include "config_ui/engine_access.h"
#include "config_ui/plan_dates.h"
#include "config_ui/plan_dlg.h"
#include "config_ui/server_dlg.h"
#include "config_ui/system_setup_dlg.h"
#include "config_ui/tree_icons.h"
#include "engine/backup_manager.h"
#include "engine/backup_server.h"
#include "engine/engine_messages.h"
#include "platform/ini_file.h"
#include "program_folder/language_folder.h"
#include "ui_common/control_ids.h"
#include "ui_common/skin_button.h"
#include "ui_common/window_placement.h"
#include "ui_common/window_text.h"

namespace config_ui {

namespace {

constexpr const char* kSection = "DlgConfig";
// The item data slot in which SetEntryImage keeps the number of the picture shown.
constexpr int kEntryDataRole = Qt::UserRole + 1;

// A tree entry owns its data: created with the entry, freed with it.
class TreeEntry : public QTreeWidgetItem {
 public:
  explicit TreeEntry(TreeItemData data) : data_(std::move(data)) {}
  // A reference, so callers change the entry's state in place.
  TreeItemData& Data() { return data_; }

 private:
  TreeItemData data_;
};

QString Text(const char* key, const char* defaultText = "") {
  return ui_common::ResourceText(program_folder::ReadIniText(
      kSection, key, program_folder::Resources().textResPath, defaultText));
}

// A name that fills its whole field has no terminating zero. strnlen stops at the field's size,
// where a plain string conversion would read on into the next field.
std::string FixedText(const char* field, std::size_t size) {
  return std::string(field, strnlen(field, size));
}

// Restores the cursor when its scope ends, whichever way it is left. Qt stacks override cursors,
// so each set needs exactly one restore.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

struct MenuItem {
  int command;
  const char* key;
  const char* defaultText;
};
// The order here is the order in the menu. The command number links an entry to its QAction, to
// the enabling rules and to OnMenuCommand.
constexpr MenuItem kMenuItems[] = {
    {ID_MENU_TREE_ADD_SVR, "IDR_MENU_TREE_ADD_SVR", "Add Server"},
    {ID_MENU_TREE_MODIFY_SVR, "IDR_MENU_TREE_MODIFY_SVR", "Modify Server"},
    {ID_MENU_TREE_DELETE_SVR, "IDR_MENU_TREE_DELETE_SVR", "Delete Server"},
    {ID_MENU_TREE_SET_SVR_PLAN, "IDR_MENU_TREE_SET_SVR_PLAN", "Set Server Plan"},
    {ID_MENU_TREE_START_BACKUP, "IDR_MENU_TREE_START_BACKUP", "Start Backup"},
    {ID_MENU_TREE_STOP_BACKUP, "IDR_MENU_TREE_STOP_BACKUP", "Stop Backup"},
};

}  // namespace

CConfigDlg::CConfigDlg(EngineAccess& engine, QWidget* parent)
    : SkinnedDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      engine_(engine),
      sink_(this, [this](const platform::MSG& msg) { OnWindowMessage(msg); }) {
  ui_common::SetControlId(this, IDD_CONFIG);
  setModal(false);
  DialogTemplate t(this, 10, 513, 356);
  // The positions matter: the log view is given buttons[3], and the connections below go by index.
  // A new button belongs at the end unless those are changed too.
  ui_common::CSkinButton* buttons[] = {
      t.Button(IDC_SAVE, 403, 6, 47, 13, QStringLiteral("Save")),
      t.Button(IDC_CLOSE, 453, 6, 47, 13, QStringLiteral("Close")),
      t.Button(IDC_SYSTEM_SETUP, 353, 6, 47, 13, QStringLiteral("System")),
      t.Button(IDC_SYSTEM_QUERY, 253, 6, 47, 13, QStringLiteral("Query")),
      t.Button(IDC_SYSTEM_CLEAR, 303, 6, 47, 13, QStringLiteral("Clear")),
  };
  filter_ = t.Edit(IDC_QUERY_FILTER, 168, 7, 79, 12);
  t.Static(IDC_STATIC_TREE_TIP, 13, 10, 65, 12, QStringLiteral("Server Info >>>"));
  t.Static(IDC_STATIC_LOG_TIP, 102, 10, 44, 12, QStringLiteral("Log Info >>>"));
  tree_ = new QTreeWidget(this);
  t.Place(tree_, IDC_SERVER_TREE, 6, 23, 88, 322);
  tree_->setHeaderHidden(true);
  tree_->setRootIsDecorated(true);
  tree_->setColumnCount(1);
  tree_->setIconSize(QSize(16, 16));
  // Mouse events of an item view arrive at its viewport, so a filter on the tree itself would not
  // see the clicks.
  tree_->viewport()->installEventFilter(this);
  auto* logList = new QTreeWidget(this);
  t.Place(logList, IDC_LOG_LIST, 102, 23, 398, 322);

  // 1. Placement of the window only; the controls keep their positions.
  ui_common::PlaceWindowFromIni(this, "DlgPos", kSection,
                                program_folder::Resources().controlPosPath);
  // 2. Colours.
  SetBackgroundColor(program_folder::ReadIniColorOrGrey(
      kSection, "BackgroundColor", program_folder::Resources().controlPosPath));
  buttonColor_ = program_folder::ReadIniColorOrGrey(kSection, "ButtonBKColor",
                                                    program_folder::Resources().controlPosPath);
  for (ui_common::CSkinButton* b : buttons) b->SetFaceColor(buttonColor_);
  // 3. Texts.
  InitialiseTexts();
  // 4. Tree images; an empty tree.
  tree_->clear();
  // 5. Context menu.
  InitialiseMenu();
  // 6. Log list.
  logView_ = std::make_unique<LogView>(logList, filter_, buttons[3], Handle());

  connect(buttons[0], &QPushButton::clicked, this, &CConfigDlg::OnSave);
  connect(buttons[1], &QPushButton::clicked, this, &CConfigDlg::OnClose);
  connect(buttons[2], &QPushButton::clicked, this, &CConfigDlg::OnSystemSetup);
  // logView_ is looked up at the click, not when the connection is made.
  connect(buttons[3], &QPushButton::clicked, this, [this] { logView_->OnQuery(); });
  connect(buttons[4], &QPushButton::clicked, this, [this] { logView_->OnClear(); });
}

CConfigDlg::~CConfigDlg() {
  // Stops the log view while the list, filter box and button it works with still exist. Qt deletes
  // those child widgets later, in the base class destructor.
  logView_->Stop();
}

void CConfigDlg::InitialiseTexts() {
  static constexpr ui_common::ControlKey kTexts[] = {
      {IDC_SAVE, "IDC_SAVE"},
      {IDC_CLOSE, "IDC_CLOSE"},
      {IDC_SYSTEM_SETUP, "IDC_SYSTEM_SETUP"},
      {IDC_SYSTEM_QUERY, "IDC_SYSTEM_QUERY"},
      {IDC_SYSTEM_CLEAR, "IDC_SYSTEM_CLEAR"},
      {IDC_STATIC_TREE_TIP, "IDC_STATIC_TREE_TIP"},
      {IDC_STATIC_LOG_TIP, "IDC_STATIC_LOG_TIP"},
  };
  // Controls are found by their ids, so this has to follow their creation. The same table then
  // serves for positions read from the ini file.
  for (const ui_common::ControlKey& k : kTexts) {
    ui_common::SetTextFromIni(ui_common::GetDlgItem(this, k.id), kSection, k.key,
                              program_folder::Resources().textResPath);
  }
  ui_common::PlaceListedControlsFromIni(this, kTexts, kSection,
                                        program_folder::Resources().controlPosPath);
  setWindowTitle(Text("DlgConfigWndText"));
}

void CConfigDlg::InitialiseMenu() {
  menu_ = new QMenu(this);
  for (const MenuItem& item : kMenuItems) {
    // A text longer than 259 characters is cut off to leave room for the terminating zero.
    char buffer[260];
    platform::GetPrivateProfileString(kSection, item.key, item.defaultText, buffer, sizeof buffer,
                                      program_folder::Resources().menuResPath);
    QAction* action = menu_->addAction(ui_common::ResourceText(buffer));
    // The number is kept in the action as well, because MenuAction and OnTreeContextMenu recognise
    // actions by it.
    action->setData(item.command);
    const int command = item.command;
    connect(action, &QAction::triggered, this, [this, command] { OnMenuCommand(command); });
  }
}

QAction* CConfigDlg::MenuAction(int command) const {
  for (QAction* action : menu_->actions()) {
    if (action->data().toInt() == command) return action;
  }
  return nullptr;
}

// Accepts null, since a dynamic_cast of null gives null. Callers can therefore pass what itemAt
// returns for an empty area. The pointer belongs to the entry and is invalid once that is deleted.
TreeItemData* CConfigDlg::EntryData(QTreeWidgetItem* item) {
  auto* entry = dynamic_cast<TreeEntry*>(item);
  return entry == nullptr ? nullptr : &entry->Data();
}

// Compares the stored name, not the visible text, because ApplyLoginState may show another text.
// Only top-level entries are searched, so a channel with the same name is not found.
QTreeWidgetItem* CConfigDlg::FindServerEntry(const std::string& name) const {
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = tree_->topLevelItem(i);
    if (EntryData(item)->name == name) return item;
  }
  return nullptr;
}

void CConfigDlg::SetEntryImage(QTreeWidgetItem* item, int image) {
  // The same picture when selected: left alone, the style would tint it.
  const QPixmap picture = TreeImagePixmap(image);
  QIcon icon;
  icon.addPixmap(picture, QIcon::Normal);
  icon.addPixmap(picture, QIcon::Selected);
  item->setIcon(0, icon);
  item->setData(0, kEntryDataRole, image);
}

// Adds and updates only; an entry leaves the tree through RemoveServer.
void CConfigDlg::RefreshServerTree() {
  for (engine::BackupServer* server : engine_.Manager().Servers()) {
    AddOrUpdateServerEntry(*server->Info());
  }
}

void CConfigDlg::InsertChannelEntries(QTreeWidgetItem* server,
                                      const persistence::ServerInfo& info) {
  // The count comes from the server's data, so it is capped at the size of the name array that the
  // loop reads.
  const int count = qMin<int>(info.wChannelCount, persistence::kMaxChannels);
  for (int i = 0; i < count; ++i) {
    const std::string name = FixedText(info.szChannelName[i], persistence::kChannelNameSize);
    auto* channel = new TreeEntry({ChannelKindWord(i), false, name});
    channel->setText(0, ui_common::FromEngineText(name));
    SetEntryImage(channel, kImageChannel);
    server->addChild(channel);
  }
}

void CConfigDlg::AddOrUpdateServerEntry(const persistence::ServerInfo& info) {
  const std::string name = FixedText(info.szName, sizeof info.szName);
  const int count = qMin<int>(info.wChannelCount, persistence::kMaxChannels);
  // takeChildren hands over ownership of the old channels, which are therefore deleted here. They
  // are rebuilt only while the entry is marked as connected; otherwise it gets the kind word for
  // no channels. Its text and picture stay as they are, since ApplyLoginState sets those.
  if (QTreeWidgetItem* item = FindServerEntry(name)) {
    qDeleteAll(item->takeChildren());
    TreeItemData* data = EntryData(item);
    if (data->connected) {
      data->kindWord = ServerKindWord(count);
      InsertChannelEntries(item, info);
    } else {
      data->kindWord = ServerKindWord(0);
    }
    return;
  }
  auto* entry = new TreeEntry({ServerKindWord(count), false, name});
  entry->setText(0, ui_common::FromEngineText(name));
  SetEntryImage(entry, kImageBoxOnline);
  // The entry has to be in the tree before ApplyLoginState, which finds it there by name.
  tree_->addTopLevelItem(entry);
  InsertChannelEntries(entry, info);
  // A new entry counts as logged in when the server already has channels. This sets connected, so
  // a later update will rebuild them.
  ApplyLoginState(name, info.wDeviceType, count > 0);
  tree_->viewport()->update();
}

void CConfigDlg::ApplyLoginState(const std::string& name, unsigned deviceType, bool loggedIn) {
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = tree_->topLevelItem(i);
    TreeItemData* data = EntryData(item);
    if (data->name != name) continue;
    data->connected = loggedIn;
    // The manager is asked about the right only for device type 0 and only when logged in; in
    // other cases the answer is false without a call.
    const bool right =
        deviceType == 0 && loggedIn && engine_.Manager().HasBackupRight(name.c_str());
    const LoginLook look = LoginStateLook(name, deviceType, loggedIn, right);
    SetEntryImage(item, look.image);
    // Without a text in the look, the entry keeps the one it shows.
    if (look.text) item->setText(0, ui_common::FromEngineText(*look.text));
  }
}

// Changes the picture only; text and connected belong to the login state.
void CConfigDlg::ApplyBackupState(const std::string& name, unsigned deviceType, bool running) {
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = tree_->topLevelItem(i);
    if (EntryData(item)->name == name) SetEntryImage(item, BackupStateImage(deviceType, running));
  }
}

// The entry is deleted before the name is used again, so the caller must not pass a reference to
// the entry's own name. The engine is told even when the tree has no such entry.
void CConfigDlg::RemoveServer(const std::string& name) {
  if (QTreeWidgetItem* item = FindServerEntry(name)) delete item;
  engine_.Manager().DeleteServer(name.c_str());
}

void CConfigDlg::RunFirstShow() {
  if (!firstShow_) return;
  // Cleared before any backup starts, so a call that comes in meanwhile does nothing.
  firstShow_ = false;
  engine::BackupManager& manager = engine_.Manager();
  // Goes through the tree, not the manager, so the tree has to be filled before the first show.
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
    const std::string name = EntryData(tree_->topLevelItem(i))->name;
    if (manager.IsResumeDue(name.c_str())) manager.StartBackup(name.c_str(), 1);
  }
}

void CConfigDlg::OnTreeContextMenu(const QPoint& viewportPos) {
  for (QAction* action : menu_->actions()) action->setEnabled(true);
  // Forgets the previous choice first, so a click on an empty area leaves no server for a command
  // to act on.
  selectedServer_.clear();
  selectedChannelCount_ = 0;
  QTreeWidgetItem* item = tree_->itemAt(viewportPos);
  TreeItemData* data = EntryData(item);
  const TreeHit hit = ClassifyHit(data);
  if (hit == TreeHit::Channel) {
    // A channel stands for its server, but the channel count stays 0. Commands that need channels
    // then do nothing.
    selectedServer_ = EntryData(item->parent())->name;
  } else if (hit != TreeHit::Nothing) {
    selectedServer_ = data->name;
    if (hit == TreeHit::ServerWithChannels) selectedChannelCount_ = EntryNumber(data->kindWord);
  }
  const MenuEnables enables = MenuEnablesFor(hit);
  for (QAction* action : menu_->actions()) {
    action->setEnabled(enables.IsEnabled(action->data().toInt()));
  }
  // popup returns at once. The choice is kept in members because OnMenuCommand runs later, when an
  // action is picked.
  menu_->popup(tree_->viewport()->mapToGlobal(viewportPos));
}

// Fills in the log filter without starting a query. A channel gives the name of its server, and an
// empty area clears the filter.
void CConfigDlg::OnTreeLeftClick(const QPoint& viewportPos) {
  QTreeWidgetItem* item = tree_->itemAt(viewportPos);
  TreeItemData* data = EntryData(item);
  if (data == nullptr) {
    filter_->clear();
  } else if (EntryKind(data->kindWord) == kChannelEntry) {
    filter_->setText(ui_common::FromEngineText(EntryData(item->parent())->name));
  } else {
    filter_->setText(ui_common::FromEngineText(data->name));
  }
}

bool CConfigDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tree_->viewport() && event->type() == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::RightButton) {
      // A right click leaves the tree's selection alone.
      OnTreeContextMenu(mouse->position().toPoint());
      // Returning true keeps the event from the tree, which would otherwise select the entry. A
      // left click is passed on below and still selects.
      return true;
    }
    if (mouse->button() == Qt::LeftButton) OnTreeLeftClick(mouse->position().toPoint());
  }
  return SkinnedDialog::eventFilter(watched, event);
}

void CConfigDlg::OnMenuCommand(int command) {
  engine::BackupManager& manager = engine_.Manager();
  const bool haveServer = !selectedServer_.empty();
  // Planning, starting and stopping need a server with channels. This is checked here as well as
  // by the menu's enabled state.
  const bool haveChannels = haveServer && selectedChannelCount_ != 0;
  switch (command) {
    case ID_MENU_TREE_ADD_SVR: {
      CServerDlg dialog(CServerDlg::Mode::Add, nullptr, engine_, *this, this);
      dialog.exec();
      break;
    }
    case ID_MENU_TREE_MODIFY_SVR: {
      if (!haveServer || !manager.ServerExists(selectedServer_.c_str())) break;
      // A copy, because exec runs an event loop in which messages may change or delete the server.
      // The existence check has to come first, as the result is dereferenced.
      const persistence::ServerInfo info = *manager.GetServerInfo(selectedServer_.c_str());
      CServerDlg dialog(CServerDlg::Mode::Modify, &info, engine_, *this, this);
      dialog.exec();
      break;
    }
    case ID_MENU_TREE_DELETE_SVR:
      // Passes a copy, so the name stays fixed even if selectedServer_ changes while the server is
      // being deleted.
      if (haveServer) RemoveServer(std::string(selectedServer_));
      break;
    case ID_MENU_TREE_SET_SVR_PLAN:
      if (haveChannels) OnSetServerPlan();
      break;
    case ID_MENU_TREE_START_BACKUP:
      if (haveChannels) {
        WaitCursor wait;
        manager.StartBackup(selectedServer_.c_str(), 1);
      }
      break;
    case ID_MENU_TREE_STOP_BACKUP:
      if (haveChannels) {
        WaitCursor wait;
        manager.StopBackup(selectedServer_.c_str());
      }
      break;
    default:
      break;
  }
}

void CConfigDlg::OnSetServerPlan() {
  engine::BackupManager& manager = engine_.Manager();
  // A copy that keeps its value while the dialog runs its own event loop.
  const std::string name = selectedServer_;
  // Zeroed, so the dialog gets defined values even if GetPlan fills in nothing.
  persistence::BackupPlan plan{};
  manager.GetPlan(name.c_str(), &plan);
  engine::BackupServer* server = manager.FindServer(name.c_str());
  CPlanDlg dialog(name, selectedChannelCount_, plan, server != nullptr ? server->Info() : nullptr,
                  this);
  // Anything but acceptance leaves the plan, its stored form and the range untouched.
  if (dialog.exec() != QDialog::Accepted) return;
  const persistence::BackupPlan& result = dialog.ResultPlan();
  // SavePlan is given only the name, so the new plan has to be set before it. The range takes the
  // plan's dates, converted from calendar fields to time values.
  manager.SetPlan(name.c_str(), result);
  manager.SavePlan(name.c_str());
  manager.SetBackupRange(name.c_str(), static_cast<int>(result.endWay),
                         platform::SystemTimeToTime(result.startDate),
                         platform::SystemTimeToTime(result.endDate));
}

void CConfigDlg::OnSave() {
  // Only 1 counts as success. A failure is shown to the user but not logged here.
  if (engine_.Manager().SaveServerList() == 1) {
    persistence::TheSystemLog().LogSystem(persistence::LOG_INFO,
                                          "Save Server Information Success !");
    ShowTip(this, Text("SAVE_SUCCESS_TIP"));
  } else {
    ShowTip(this, Text("SAVE_FAIL_TIP"));
  }
}

void CConfigDlg::OnSystemSetup() {
  CSystemSetupDlg dialog(engine_.Manager(), this);
  dialog.exec();
}

// Ends a running query before the window disappears, and tells the engine only once it is hidden.
void CConfigDlg::OnClose() {
  logView_->EndQuery();
  hide();
  engine_.ConfigWindowClosed();
}

void CConfigDlg::OnWindowMessage(const platform::MSG& msg) {
  switch (msg.message) {
    case WM_LINKWELL_NOTIFY:
      engine_.Manager().OnDeviceMessage(Handle(), msg.message, msg.wParam, msg.lParam);
      break;
    case engine::WM_SERVER_LOGIN_STATE:
    case engine::WM_SERVER_BACKUP_STATE: {
      // Deleted or replaced while the message waited: its entry has gone
      // with it, and a successor with the same name reports for itself.
      const engine::BackupServer* sender = engine_.Manager().FindServerBySerial(msg.wParam);
      if (sender == nullptr) break;
      // Copied with a bound, because the name field need not end in a zero.
      const std::string server = FixedText(sender->Name(), sizeof(persistence::ServerInfo::szName));
      // The low byte carries the device type, while kStateOnBit tells whether the server is now
      // logged in or its backup is running.
      const unsigned type = static_cast<unsigned>(msg.lParam & 0xFF);
      const bool on = (msg.lParam & engine::kStateOnBit) != 0;
      if (msg.message == engine::WM_SERVER_LOGIN_STATE) {
        ApplyLoginState(server, type, on);
      } else {
        ApplyBackupState(server, type, on);
      }
      tree_->viewport()->update();
      break;
    }
    case engine::WM_SERVER_LIST_CHANGED:
      RefreshServerTree();
      break;
    case WM_LOG_QUERY_PAGE:
      logView_->OnLogQueryPage(msg.wParam, msg.lParam);
      break;
    default:
      break;
  }
}

namespace {

// These keys have effects of their own in a dialog: Escape rejects it, Enter presses the default
// button, and Alt+F4 commonly closes the window. With Alt held, every key is dropped.
bool IsDiscardedKey(const QKeyEvent* event) {
  const int key = event->key();
  return (event->modifiers() & Qt::AltModifier) || key == Qt::Key_Alt || key == Qt::Key_F10 ||
         key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape ||
         key == Qt::Key_F4;
}

}  // namespace

void CConfigDlg::keyPressEvent(QKeyEvent* event) {
  // The window never closes from the keyboard.
  if (IsDiscardedKey(event)) {
    // Accepting marks the key as handled, so Qt does not offer it to the parent widget.
    event->accept();
    return;
  }
  SkinnedDialog::keyPressEvent(event);
}

// Applies the same test as the press, so nothing sees the release of a key whose press was
// dropped.
void CConfigDlg::keyReleaseEvent(QKeyEvent* event) {
  if (IsDiscardedKey(event)) {
    event->accept();
    return;
  }
  SkinnedDialog::keyReleaseEvent(event);
}

void CConfigDlg::closeEvent(QCloseEvent* event) {
  // Only Close hides the window; the engine destroys it at shut-down.
  event->ignore();
}

void CConfigDlg::mousePressEvent(QMouseEvent* event) {
  // A press on the background moves the window, as one on a caption would.
  if (event->button() != Qt::LeftButton) return SkinnedDialog::mousePressEvent(event);
  // Lets the window system do the move where it can. It returns false where that is not supported,
  // and the window is then moved by hand in mouseMoveEvent.
  if (windowHandle() != nullptr && windowHandle()->startSystemMove()) return;
  dragging_ = true;
  // The distance from the window's corner to the pointer, kept constant while dragging. A press at
  // (500, 300) on a window at (400, 250) gives (100, 50); moving to (520, 310) puts the window at
  // (420, 260).
  dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void CConfigDlg::mouseMoveEvent(QMouseEvent* event) {
  // The button is checked again, so a missed release does not leave the window following the
  // pointer.
  if (dragging_ && (event->buttons() & Qt::LeftButton)) {
    move(event->globalPosition().toPoint() - dragOffset_);
    return;
  }
  SkinnedDialog::mouseMoveEvent(event);
}

void CConfigDlg::mouseReleaseEvent(QMouseEvent* event) {
  dragging_ = false;
  SkinnedDialog::mouseReleaseEvent(event);
}

}  // namespace config_ui
