/*
 * Drives a real configuration window with synthetic mouse and key events, posted engine messages
 * and direct command calls, then checks what the window and the engine hold afterwards. Servers
 * enter either as bare tree entries or through the test engine, in which case the tree shows them
 * only after a refresh or a list-change message. State reports name a server by its serial, and
 * they take effect when the event queue is run. Results are read back from the entry's text, its
 * picture number under Qt::UserRole + 1, its entry data and its channel children.
 */
#include "config_ui/config_dlg.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "config_ui/plan_dlg.h"
#include "config_ui/server_dlg.h"
#include "config_ui/testing/window_test_env.h"
#include "config_ui/time_grid_dlg.h"
#include "config_ui/tree_icons.h"
#include "engine/backup_manager.h"
#include "engine/backup_server.h"
#include "engine/engine_messages.h"
#include "persistence/config_store.h"
#include "ui_common/control_ids.h"

namespace config_ui {
namespace {

using testing::Item;

// Sends both events straight to the viewport, so the handlers have finished when this returns and
// no event loop is needed. The point is in viewport coordinates. The release reports no held
// button, because Qt gives the state after the event there.
void Click(QWidget* viewport, QPoint p, Qt::MouseButton button) {
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(p), viewport->mapToGlobal(QPointF(p)), button,
                    button, Qt::NoModifier);
  QApplication::sendEvent(viewport, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(p), viewport->mapToGlobal(QPointF(p)),
                      button, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &release);
}

// The fixture builds folder, engine and window in that order, since the window takes the engine by
// reference. They are destroyed in reverse, so the engine outlives the window.
class ConfigDlgTest : public ::testing::Test {
 protected:
  // The engine learns of the window only here, once the window is fully built. It is created
  // hidden, so it must be shown before tests can click at item positions.
  ConfigDlgTest() : window(engine) {
    engine.SetWindow(&window);
    window.show();
    window.Tree()->expandAll();
  }
  // This body runs before the members are destroyed, so the engine lets go of the window pointer
  // while the window still exists.
  ~ConfigDlgTest() override { engine.SetWindow(nullptr); }

  // Enabled state of the six commands after a right click at p, in the
  // table's order: add, modify, delete, plan, start, stop.
  std::vector<bool> RightClick(QPoint p) {
    Click(window.Tree()->viewport(), p, Qt::RightButton);
    std::vector<bool> enabled;
    for (int command :
         {ID_MENU_TREE_ADD_SVR, ID_MENU_TREE_MODIFY_SVR, ID_MENU_TREE_DELETE_SVR,
          ID_MENU_TREE_SET_SVR_PLAN, ID_MENU_TREE_START_BACKUP, ID_MENU_TREE_STOP_BACKUP}) {
      // Reads the state the click handler left on the actions. The handler has already run,
      // because Click delivers its events synchronously.
      enabled.push_back(window.MenuAction(command)->isEnabled());
    }
    // An open popup would stay up into the next click of the same test, so the menu is closed
    // after each reading.
    window.ContextMenu()->hide();
    return enabled;
  }

  // Entries added after the constructor start collapsed, and a child of a collapsed item has no
  // visible rectangle to click. Expanding again first gives a usable centre, in viewport
  // coordinates as Click expects.
  QPoint PointOf(QTreeWidgetItem* item) {
    window.Tree()->expandAll();
    return window.Tree()->visualItemRect(item).center();
  }

  // Queues the message and then runs the event loop, so the window has handled it on return. A
  // failed post ends only this helper; the calling test carries on with the failure recorded.
  void Post(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) {
    ASSERT_TRUE(platform::PostMessage(window.Handle(), message, wParam, lParam));
    testing::ProcessEvents();
  }

  // Declaration order matters: the window's constructor needs the engine, and the engine must
  // still exist while the window is destroyed.
  testing::ProgramFolder folder;
  testing::TestEngine engine;
  CConfigDlg window;
};

TEST_F(ConfigDlgTest, TextsColoursAndMenuComeFromTheResources) {
  EXPECT_EQ(window.windowTitle(), "Backup Configuration");
  EXPECT_EQ(window.geometry().size(), QSize(1026, 668));
  EXPECT_EQ(Item<QPushButton>(&window, IDC_SYSTEM_QUERY)->text(), "Query");
  EXPECT_EQ(window.BackgroundColor(), program_folder::RGB(214, 222, 234));
  QStringList menu;
  for (QAction* action : window.ContextMenu()->actions()) menu << action->text();
  // RightClick returns its flags in this same order, so the vectors in the tests below can be read
  // against this list.
  EXPECT_EQ(menu, QStringList({"Add Server", "Modify Server", "Delete Server", "Set Server Plan",
                               "Start Backup", "Stop Backup"}));
}

// Empty space allows only add. A server without channels allows add, modify and delete; one with
// channels allows everything except add. A channel allows nothing.
TEST_F(ConfigDlgTest, ContextMenuGuardsByWhatLiesUnderTheCursor) {
  window.AddOrUpdateServerEntry(testing::MakeServer("bare", 1, 0));
  window.AddOrUpdateServerEntry(testing::MakeServer("full", 1, 3));
  QTreeWidgetItem* bare = window.FindServerEntry("bare");
  QTreeWidgetItem* full = window.FindServerEntry("full");
  ASSERT_EQ(full->childCount(), 3);
  // Five pixels above the bottom edge, which must lie below the five expanded rows (two servers
  // and three channels) for the click to hit no item.
  const QPoint nothing(20, window.Tree()->viewport()->height() - 5);

  using V = std::vector<bool>;
  EXPECT_EQ(RightClick(nothing), V({true, false, false, false, false, false}));
  EXPECT_TRUE(window.SelectedServer().empty());
  EXPECT_EQ(RightClick(PointOf(bare)), V({true, true, true, false, false, false}));
  EXPECT_EQ(window.SelectedServer(), "bare");
  EXPECT_EQ(window.SelectedChannelCount(), 0);
  EXPECT_EQ(RightClick(PointOf(full)), V({false, true, true, true, true, true}));
  EXPECT_EQ(window.SelectedChannelCount(), 3);
  // Parentheses build six false values; braces would be read as a list of elements. A click on a
  // channel still selects its parent server, but with a channel count of 0.
  EXPECT_EQ(RightClick(PointOf(full->child(1))), V(6, false));
  EXPECT_EQ(window.SelectedServer(), "full");
  EXPECT_EQ(window.SelectedChannelCount(), 0);
  // A right click leaves the selection alone.
  EXPECT_TRUE(window.Tree()->selectedItems().isEmpty());
  testing::SaveScreenshot(&window, "CConfigDlg");
}

TEST_F(ConfigDlgTest, GuardedCommandsDoNothingForAServerWithoutChannels) {
  persistence::ServerInfo info = testing::MakeServer("bare", 1, 0);
  engine.AddHostDevices(&info, 1);
  window.RefreshServerTree();
  // The menu commands take no server name. They act on the selection this click stores, so it has
  // to come first.
  RightClick(PointOf(window.FindServerEntry("bare")));
  // The plan dialog cannot open (it would block this test in its modal loop).
  window.OnMenuCommand(ID_MENU_TREE_SET_SVR_PLAN);
  // Calling the command directly bypasses the greyed menu action, so the check has to be in the
  // command handler as well.
  window.OnMenuCommand(ID_MENU_TREE_START_BACKUP);
  EXPECT_TRUE(engine.Manager().ServerExists("bare"));
  // Deleting does not depend on the channel count, and it must remove the server from the engine
  // and its entry from the tree.
  window.OnMenuCommand(ID_MENU_TREE_DELETE_SVR);
  EXPECT_FALSE(engine.Manager().ServerExists("bare"));
  EXPECT_EQ(window.FindServerEntry("bare"), nullptr);
}

TEST_F(ConfigDlgTest, LoginStateForAnUnknownEntryWaitsForTheListChange) {
  persistence::ServerInfo info = testing::MakeServer("nvr", persistence::HIK_DEVICE, 2);
  engine.AddHostDevices(&info, 1);
  const auto serial = engine.Manager().FindServer("nvr")->Serial();
  // The engine already knows the server but the tree has not been refreshed, so the report finds
  // no entry. It must not create one.
  Post(engine::WM_SERVER_LOGIN_STATE, serial, engine::MakeStateParam(1, false));
  EXPECT_EQ(window.Tree()->topLevelItemCount(), 0);
  Post(engine::WM_SERVER_LIST_CHANGED, 0, 0);
  QTreeWidgetItem* entry = window.FindServerEntry("nvr");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->childCount(), 2);
  EXPECT_EQ(entry->data(0, Qt::UserRole + 1).toInt(), kImageBoxOnline);
  Post(engine::WM_SERVER_LOGIN_STATE, serial, engine::MakeStateParam(1, false));
  // A logout report changes the picture and the connected flag at once; the channel children are
  // left to the next list change.
  EXPECT_EQ(entry->data(0, Qt::UserRole + 1).toInt(), kImageBoxOffline);
  EXPECT_FALSE(CConfigDlg::EntryData(entry)->connected);
  // The next list change drops the channels of a server that is not logged in.
  Post(engine::WM_SERVER_LIST_CHANGED, 0, 0);
  // The item pointer fetched earlier is still used here, so a list change must update existing
  // entries in place. Rebuilding the tree would leave this pointer dangling.
  EXPECT_EQ(entry->childCount(), 0);
  EXPECT_EQ(CConfigDlg::EntryData(entry)->kindWord, kServerEntry);
  Post(engine::WM_SERVER_BACKUP_STATE, serial, engine::MakeStateParam(1, true));
  EXPECT_EQ(entry->data(0, Qt::UserRole + 1).toInt(), kImageBoxBackup);
}

TEST_F(ConfigDlgTest, NoPowerAppearsWithoutTheRightAndGoesWithIt) {
  persistence::ServerInfo info = testing::MakeServer("pc", persistence::PCDVR_DEVICE, 1);
  engine.AddHostDevices(&info, 1);
  const auto serial = engine.Manager().FindServer("pc")->Serial();
  window.RefreshServerTree();
  QTreeWidgetItem* entry = window.FindServerEntry("pc");
  ASSERT_NE(entry, nullptr);
  // The device library reports no backup right, then the login.
  engine.Manager().FindServer("pc")->OnBackupRight(0);
  // Right 0 followed by a login gives "pc( No Power )" with the ordinary online picture; right 1
  // followed by a login gives plain "pc" again.
  Post(engine::WM_SERVER_LOGIN_STATE, serial, engine::MakeStateParam(0, true));
  EXPECT_EQ(entry->text(0), "pc( No Power )");
  EXPECT_EQ(entry->data(0, Qt::UserRole + 1).toInt(), kImagePcOnline);
  engine.Manager().FindServer("pc")->OnBackupRight(1);
  Post(engine::WM_SERVER_LOGIN_STATE, serial, engine::MakeStateParam(0, true));
  EXPECT_EQ(entry->text(0), "pc");
  // Logging out keeps the text and shows the crossed tower.
  Post(engine::WM_SERVER_LOGIN_STATE, serial, engine::MakeStateParam(0, false));
  EXPECT_EQ(entry->text(0), "pc");
  EXPECT_EQ(entry->data(0, Qt::UserRole + 1).toInt(), kImagePcOffline);
}

// Delete and Modify destroy a server whose state messages still wait in the
// window's queue; handling them afterwards must neither read the destroyed
// server nor mark the entry of the one that replaced it.
TEST_F(ConfigDlgTest, StateMessagesQueuedBeforeDeleteOrModifyOutliveTheirServer) {
  for (const char* name : {"gone", "kept", "renamed"}) {
    persistence::ServerInfo info = testing::MakeServer(name, persistence::HIK_DEVICE, 2);
    engine.AddHostDevices(&info, 1);
  }
  window.RefreshServerTree();
  engine::BackupManager& manager = engine.Manager();
  for (const char* name : {"gone", "kept", "renamed"}) {
    // Neither can reach a recorder: each posts its three login-state
    // messages and a backup state, all left in the queue.
    manager.Connect(name);
    manager.StopBackup(name);
  }

  // Modifying destroys this server object, so its serial is saved now to forge a late report from
  // it at the end of the test.
  const platform::WPARAM keptBefore = manager.FindServer("kept")->Serial();
  // The event queue is not run between the posts above and ProcessEvents below, so this server
  // goes while its messages are still waiting.
  window.RemoveServer("gone");
  // One server keeps its name and the other changes it. The unchanged name is the harder case,
  // because matching a stale report by name would hit the replacement's entry.
  for (const auto& [oldName, newName] :
       {std::pair{"kept", "kept"}, std::pair{"renamed", "renamed-2"}}) {
    // A copy, not a reference into the manager: the dialog keeps working from it while the modify
    // replaces the stored server.
    const persistence::ServerInfo old = *manager.GetServerInfo(oldName);
    CServerDlg dialog(CServerDlg::Mode::Modify, &old, engine, window);
    Item<QLineEdit>(&dialog, IDC_SERVER_NAME)->setText(newName);
    Item<QLineEdit>(&dialog, IDC_SERVER_ADDRESS)->setText("127.0.0.2");
    dialog.OnAddModify();
  }
  testing::ProcessEvents();

  EXPECT_EQ(window.FindServerEntry("gone"), nullptr);
  EXPECT_EQ(window.FindServerEntry("renamed"), nullptr);
  for (const char* name : {"kept", "renamed-2"}) {
    QTreeWidgetItem* entry = window.FindServerEntry(name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->data(0, Qt::UserRole + 1).toInt(), kImageBoxOffline) << name;
    EXPECT_EQ(entry->childCount(), 0) << name;
    EXPECT_STREQ(manager.GetServerInfo(name)->szAddress, "127.0.0.2");
  }
  // A report of the replaced server, handled after the new one is in place.
  Post(engine::WM_SERVER_LOGIN_STATE, keptBefore,
       engine::MakeStateParam(persistence::HIK_DEVICE, true));
  // The late report said logged in, so an online picture here would mean it was matched by name.
  // The old serial must no longer find an entry.
  EXPECT_EQ(window.FindServerEntry("kept")->data(0, Qt::UserRole + 1).toInt(), kImageBoxOffline);
  EXPECT_FALSE(CConfigDlg::EntryData(window.FindServerEntry("kept"))->connected);
}

// The picture an entry shows, normal and selected alike, is tree image
// `image`.
void ExpectPicture(QTreeWidgetItem* item, int image) {
  // Images of different formats never compare equal, so both sides are converted to the same one.
  // Selected mode is checked too because Qt tints a selected icon unless it is given its own
  // picture.
  const QImage expected = TreeImagePixmap(image).toImage().convertToFormat(QImage::Format_ARGB32);
  for (QIcon::Mode mode : {QIcon::Normal, QIcon::Selected}) {
    const QImage shown = item->icon(0)
                             .pixmap(QSize(16, 16), 1.0, mode)
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32);
    EXPECT_TRUE(shown == expected) << item->text(0).toStdString() << " mode " << mode;
  }
}

TEST_F(ConfigDlgTest, EntriesShowTheTreePictureOfTheirState) {
  persistence::ServerInfo pc = testing::MakeServer("pc", persistence::PCDVR_DEVICE, 0);
  persistence::ServerInfo box = testing::MakeServer("box", persistence::HIK_DEVICE, 2);
  engine.AddHostDevices(&pc, 1);
  engine.AddHostDevices(&box, 1);
  window.RefreshServerTree();
  QTreeWidgetItem* pcEntry = window.FindServerEntry("pc");
  QTreeWidgetItem* boxEntry = window.FindServerEntry("box");
  ASSERT_NE(pcEntry, nullptr);
  ASSERT_NE(boxEntry, nullptr);
  ExpectPicture(pcEntry, kImagePcOffline);
  ExpectPicture(boxEntry, kImageBoxOnline);
  ASSERT_EQ(boxEntry->childCount(), 2);
  ExpectPicture(boxEntry->child(1), kImageChannel);

  const auto pcSerial = engine.Manager().FindServer("pc")->Serial();
  const auto boxSerial = engine.Manager().FindServer("box")->Serial();
  Post(engine::WM_SERVER_LOGIN_STATE, pcSerial, engine::MakeStateParam(0, true));
  ExpectPicture(pcEntry, kImagePcOnline);
  Post(engine::WM_SERVER_BACKUP_STATE, pcSerial, engine::MakeStateParam(0, true));
  ExpectPicture(pcEntry, kImagePcBackup);
  Post(engine::WM_SERVER_BACKUP_STATE, boxSerial, engine::MakeStateParam(1, true));
  ExpectPicture(boxEntry, kImageBoxBackup);
  // The logout replaces the backup picture although no backup stop was reported. An earlier test
  // shows the reverse order, where a backup report after a logout brings the backup picture, so
  // the later report decides.
  Post(engine::WM_SERVER_LOGIN_STATE, boxSerial, engine::MakeStateParam(1, false));
  ExpectPicture(boxEntry, kImageBoxOffline);
}

// Runs the plan dialog the menu opens: paints Sunday 0:00 with "Manual",
// then presses OK or Cancel.
void DriveNextPlanDialog(bool ok) {
  // The menu command blocks in the dialog's modal loop, so this must be scheduled before the
  // command is issued. The zero timer then fires inside that loop, when the dialog is the active
  // modal widget.
  QTimer::singleShot(0, [ok] {
    auto* dialog = dynamic_cast<CPlanDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    CTimeGridDlg* grid = dialog->Grid();
    // The first press picks the paint mode and the second lands two pixels inside the grid's top
    // left corner, in the first cell. Both go to the grid itself, in its own coordinates.
    for (QPoint p : {ui_common::GetDlgItem(grid, 5045)->geometry().center(),
                     QPoint(grid->GridArea().left + 2, grid->GridArea().top + 2)}) {
      QMouseEvent press(QEvent::MouseButtonPress, QPointF(p), grid->mapToGlobal(QPointF(p)),
                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(grid, &press);
    }
    qobject_cast<QPushButton*>(
        ui_common::GetDlgItem(dialog, ok ? IDC_BUTTON_OK : IDC_BUTTON_CANCEL))
        ->click();
  });
}

TEST_F(ConfigDlgTest, SetServerPlanStoresThePlanOnlyAfterOk) {
  persistence::ServerInfo info = testing::MakeServer("nvr", 1, 2);
  engine.AddHostDevices(&info, 1);
  window.RefreshServerTree();
  RightClick(PointOf(window.FindServerEntry("nvr")));
  ASSERT_EQ(window.SelectedChannelCount(), 2);

  DriveNextPlanDialog(/*ok=*/false);
  window.OnMenuCommand(ID_MENU_TREE_SET_SVR_PLAN);
  persistence::BackupPlan plan{};
  engine.Manager().GetPlan("nvr", &plan);
  // The cell was painted before Cancel was pressed, so a zero here shows that the dialog's edits
  // did not reach the manager.
  EXPECT_EQ(plan.rows[0].cells[0], 0);

  DriveNextPlanDialog(/*ok=*/true);
  window.OnMenuCommand(ID_MENU_TREE_SET_SVR_PLAN);
  engine.Manager().GetPlan("nvr", &plan);
  EXPECT_EQ(plan.rows[0].cells[0], 5);
  EXPECT_NE(plan.startDate.wYear, 0);
  // Reads the database directly, since the manager's copy alone would not show that OK also stored
  // the plan. The painted cell must hold 5 in both.
  persistence::BackupPlan stored{};
  ASSERT_EQ(persistence::LoadPlan(engine.Manager().DatabasePath(), "nvr", &stored), 1);
  EXPECT_EQ(stored.rows[0].cells[0], 5);
}

TEST_F(ConfigDlgTest, LeftClickOnTheTreeFillsTheFilter) {
  window.AddOrUpdateServerEntry(testing::MakeServer("full", 1, 2));
  QTreeWidgetItem* full = window.FindServerEntry("full");
  auto* filter = Item<QLineEdit>(&window, IDC_QUERY_FILTER);
  // Clicking a channel puts its server's name in the filter, not the channel's own text; clicking
  // empty space clears it.
  Click(window.Tree()->viewport(), PointOf(full->child(1)), Qt::LeftButton);
  EXPECT_EQ(filter->text(), "full");
  Click(window.Tree()->viewport(), QPoint(20, window.Tree()->viewport()->height() - 5),
        Qt::LeftButton);
  EXPECT_TRUE(filter->text().isEmpty());
}

TEST_F(ConfigDlgTest, SaveStoresTheListAndTellsTheUser) {
  persistence::ServerInfo info = testing::MakeServer("nvr", 1, 0);
  engine.AddHostDevices(&info, 1);
  // Must exist before the click, so that the tip raised while saving is captured.
  testing::TipCapture tips;
  Item<QPushButton>(&window, IDC_SAVE)->click();
  ASSERT_EQ(tips.Texts(), QStringList({"The server list has been saved."}));
  std::vector<persistence::LogRow> rows;
  persistence::TheSystemLog().QueryLogPage(nullptr, 0, 100, &rows);
  bool logged = false;
  // Looks through all the returned rows, so the check does not depend on where the entry stands or
  // on what else was logged.
  for (const auto& row : rows) logged |= row.lpszStr == "Save Server Information Success !";
  EXPECT_TRUE(logged);
}

TEST_F(ConfigDlgTest, DraggingTheBackgroundMovesTheWindow) {
  auto drag = [&](QPoint at, QPoint by) {
    const QPointF global = window.mapToGlobal(QPointF(at));
    // Sends the events to whatever lies under the point, as a real mouse press would, and falls
    // back to the window itself on bare background.
    QWidget* target = window.childAt(at) != nullptr ? window.childAt(at) : &window;
    const QPointF local = target->mapFrom(&window, QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    // Two steps expose a handler that adds up wrongly. For (30, 20) the moves reach (15, 10) and
    // then (30, 20); adding the full distance from the press each time would end at (45, 30).
    // Local positions are recomputed from the global ones because the window moves in between.
    for (int step = 1; step <= 2; ++step) {
      const QPointF to = global + QPointF(by) * step / 2;
      QMouseEvent move(QEvent::MouseMove, target->mapFromGlobal(to), to, Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(target, &move);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, target->mapFromGlobal(global + QPointF(by)),
                        global + QPointF(by), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
  };
  const QPoint start = window.pos();
  const QPoint background(196, 400);  // between the tree and the log list
  // Guards the test's own premise: if a control covered this point, the drag would not test the
  // background.
  ASSERT_EQ(window.childAt(background), nullptr);
  drag(background, QPoint(30, 20));
  EXPECT_EQ(window.pos(), start + QPoint(30, 20));
  // A drag that starts on a control leaves the window where it is.
  const QPoint onList = Item<QWidget>(&window, IDC_LOG_LIST)->geometry().center();
  drag(onList, QPoint(-40, 10));
  EXPECT_EQ(window.pos(), start + QPoint(30, 20));
}

TEST_F(ConfigDlgTest, CloseHidesAndTellsTheHostKeysNeverClose) {
  for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter, Qt::Key_F4}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&window, &press);
  }
  QKeyEvent altF4(QEvent::KeyPress, Qt::Key_F4, Qt::AltModifier);
  QApplication::sendEvent(&window, &altF4);
  // Keys that reach a control first end up discarded too.
  for (int id : {IDC_CLOSE, IDC_QUERY_FILTER}) {
    // The Close button is the telling case: a Qt push button that is auto-default takes Return as
    // a click, which would hide the window and notify the host.
    QWidget* control = Item<QWidget>(&window, id);
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      QApplication::sendEvent(control, &press);
    }
  }
  EXPECT_FALSE(window.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(window.windowFlags() & Qt::WindowSystemMenuHint);
  // A close request from outside the button must be refused: the window stays visible and the host
  // hears nothing. The zero count also covers the keys sent above.
  window.close();
  testing::ProcessEvents();
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(engine.closedCalls, 0);
  // The button is the one route here that hides the window, and it must notify the host exactly
  // once.
  Item<QPushButton>(&window, IDC_CLOSE)->click();
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(engine.closedCalls, 1);
}

}  // namespace
}  // namespace config_ui
