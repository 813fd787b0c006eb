/*
 * Runs the server dialog against a test engine and a real main window, then checks the engine's
 * server list, the window's tree and the dialog's fields. Fill types a full set of values, and
 * OnAddModify is called directly in place of a click. The cases cover adding, refused names, and
 * modifying with and without a name clash. Refusals matter as much as successes here, since they
 * must leave both the engine and the typed text alone.
 */
#include "config_ui/server_dlg.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>

#include "config_ui/config_dlg.h"
#include "config_ui/testing/window_test_env.h"
#include "engine/backup_manager.h"
#include "ui_common/control_ids.h"

namespace config_ui {
namespace {

using testing::Item;

// The engine and the window refer to each other. The window is declared last, so it is built after
// the engine and destroyed before it, and the destructor detaches it from the engine while both
// still exist.
class ServerDlgTest : public ::testing::Test {
 protected:
  ServerDlgTest() : window(engine) { engine.SetWindow(&window); }
  ~ServerDlgTest() override { engine.SetWindow(nullptr); }

  // Name, port and device type vary by test; the rest is fixed. The DNS port is deliberately too
  // large for 16 bits, and the DNS address is left as it is.
  void Fill(QWidget* dialog, const char* name, const char* port, int typeItem) {
    Item<QLineEdit>(dialog, IDC_SERVER_NAME)->setText(name);
    Item<QLineEdit>(dialog, IDC_SERVER_ADDRESS)->setText("127.0.0.1");
    Item<QLineEdit>(dialog, IDC_SERVER_PORT)->setText(port);
    Item<QLineEdit>(dialog, IDC_SERVER_USER)->setText("admin");
    Item<QLineEdit>(dialog, IDC_SERVER_PASSWORD)->setText("secret");
    Item<QLineEdit>(dialog, IDC_SERVER_DNS_PORT)->setText("65537");
    Item<QComboBox>(dialog, IDC_SERVER_DEVICE_TYPE)->setCurrentIndex(typeItem);
    Item<QComboBox>(dialog, IDC_SERVER_USE_DNS)->setCurrentIndex(1);
  }

  testing::ProgramFolder folder;
  testing::TestEngine engine;
  CConfigDlg window;
};

TEST_F(ServerDlgTest, AddStoresTheRecordEmptiesTheFieldsAndStaysOpen) {
  CServerDlg dialog(CServerDlg::Mode::Add, nullptr, engine, window);
  EXPECT_EQ(dialog.windowTitle(), "Add Server Info");
  EXPECT_EQ(Item<QLineEdit>(&dialog, IDC_SERVER_PASSWORD)->echoMode(), QLineEdit::Password);
  dialog.show();
  Fill(&dialog, "dvr-1", "12ab", 2);
  testing::ProcessEvents();
  testing::SaveScreenshot(&dialog, "CServerDlg");
  dialog.OnAddModify();

  const persistence::ServerInfo* info = engine.Manager().GetServerInfo("dvr-1");
  ASSERT_NE(info, nullptr);
  // Reading stops at the first character that is not a digit, so "12ab" gives 12.
  EXPECT_EQ(info->wPort, 12);
  // The port wraps at 16 bits: 65537 - 65536 = 1.
  EXPECT_EQ(info->wDnsPort, 1);
  EXPECT_EQ(info->wDeviceType, persistence::DH_DEVICE);
  EXPECT_EQ(info->wUseDns, 1);
  EXPECT_STREQ(info->szUser, "admin");
  EXPECT_STREQ(info->szPassword, "secret");
  EXPECT_NE(window.FindServerEntry("dvr-1"), nullptr);
  // Add mode must not close after a success; the emptied fields below are ready for the next
  // server.
  EXPECT_TRUE(dialog.isVisible());
  for (int id : {IDC_SERVER_NAME, IDC_SERVER_ADDRESS, IDC_SERVER_PORT, IDC_SERVER_USER,
                 IDC_SERVER_PASSWORD, IDC_SERVER_DNS_ADDRESS, IDC_SERVER_DNS_PORT}) {
    EXPECT_TRUE(Item<QLineEdit>(&dialog, id)->text().isEmpty()) << id;
  }
  EXPECT_EQ(Item<QComboBox>(&dialog, IDC_SERVER_DEVICE_TYPE)->currentIndex(), 0);
  EXPECT_EQ(Item<QComboBox>(&dialog, IDC_SERVER_USE_DNS)->currentIndex(), 0);
}

TEST_F(ServerDlgTest, EmptyAndDuplicateNamesAreRefusedAndKeepTheFields) {
  CServerDlg dialog(CServerDlg::Mode::Add, nullptr, engine, window);
  // All the values but the name are filled in, so the name alone causes the refusal.
  Fill(&dialog, "", "80", 0);
  dialog.OnAddModify();
  EXPECT_TRUE(engine.Manager().Servers().empty());
  EXPECT_EQ(Item<QLineEdit>(&dialog, IDC_SERVER_PORT)->text(), "80");

  Fill(&dialog, "dvr-1", "80", 0);
  dialog.OnAddModify();
  // The second attempt differs in port and type. Port 80 in the engine and 81 in the field then
  // show that the first server survived and the typed text was kept.
  Fill(&dialog, "dvr-1", "81", 1);
  dialog.OnAddModify();
  ASSERT_EQ(engine.Manager().Servers().size(), 1u);
  EXPECT_EQ(engine.Manager().GetServerInfo("dvr-1")->wPort, 80);
  EXPECT_EQ(Item<QLineEdit>(&dialog, IDC_SERVER_PORT)->text(), "81");
}

TEST_F(ServerDlgTest, ModifyShowsTheRecordAndReplacesTheServerWithAnEmptyPlan) {
  persistence::ServerInfo original = testing::MakeServer("nvr", persistence::QX5000_DEVICE, 0);
  original.wPort = 8000;
  engine.AddHostDevices(&original, 1);
  persistence::BackupPlan plan{};
  // A marked cell makes the later check meaningful: a plan carried over to the replacement would
  // still hold the 3.
  plan.rows[0].cells[10] = 3;
  engine.Manager().SetPlan("nvr", plan);
  // The plan is saved as well as set, so the replacement must start empty even though a plan was
  // stored under the same name.
  ASSERT_EQ(engine.Manager().SavePlan("nvr"), 1);
  window.RefreshServerTree();

  // The pointer belongs to the engine's current entry, which the modify step removes; the dialog
  // works from its own copy.
  CServerDlg dialog(CServerDlg::Mode::Modify, engine.Manager().GetServerInfo("nvr"), engine,
                    window);
  EXPECT_EQ(dialog.windowTitle(), "Modify Server Info");
  EXPECT_EQ(Item<QLineEdit>(&dialog, IDC_SERVER_PORT)->text(), "8000");
  EXPECT_EQ(Item<QComboBox>(&dialog, IDC_SERVER_DEVICE_TYPE)->currentIndex(), 3);
  Item<QLineEdit>(&dialog, IDC_SERVER_PORT)->setText("9000");
  dialog.OnAddModify();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);

  // Looked up again after the step, because the entry found earlier has been replaced.
  const persistence::ServerInfo* info = engine.Manager().GetServerInfo("nvr");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->wPort, 9000);
  EXPECT_EQ(info->wDeviceType, persistence::QX5000_DEVICE);
  persistence::BackupPlan after{};
  engine.Manager().GetPlan("nvr", &after);
  EXPECT_EQ(after.rows[0].cells[10], 0);
  // One entry shows that the server was replaced and not listed twice.
  EXPECT_EQ(window.Tree()->topLevelItemCount(), 1);
}

TEST_F(ServerDlgTest, ModifyToTheNameOfAnotherServerChangesNothing) {
  persistence::ServerInfo a = testing::MakeServer("a", 1, 0);
  persistence::ServerInfo b = testing::MakeServer("b", 1, 0);
  engine.AddHostDevices(&a, 1);
  engine.AddHostDevices(&b, 1);
  CServerDlg dialog(CServerDlg::Mode::Modify, engine.Manager().GetServerInfo("a"), engine, window);
  Item<QLineEdit>(&dialog, IDC_SERVER_NAME)->setText("b");
  // The clash is found before the removal, so a must still exist next to b and the dialog must not
  // be accepted.
  dialog.OnAddModify();
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(engine.Manager().ServerExists("a"));
  EXPECT_EQ(engine.Manager().Servers().size(), 2u);
}

}  // namespace
}  // namespace config_ui
