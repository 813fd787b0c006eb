// The log view of the configuration window: Query, Stop, Close and Clear
// against a real system log, with the real query worker.
#include "config_ui/log_view.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <cstdio>

#include "config_ui/config_dlg.h"
#include "config_ui/testing/window_test_env.h"
#include "persistence/system_log.h"
#include "platform/window_messages.h"
#include "ui_common/control_ids.h"

namespace config_ui {
namespace {

class LogViewTest : public ::testing::Test {
 protected:
  LogViewTest() : window(engine) {
    engine.SetWindow(&window);
    window.show();
    // Entries the manager logged at start-up are not part of the test.
    persistence::TheSystemLog().Close();
    std::remove((folder.Path() + "/logdata").c_str());
    persistence::TheSystemLog().Open(platform::ProgramFolder() + "\\Stowage.txt",
                                     platform::ProgramFolder() + "\\Syspara.ini");
  }
  ~LogViewTest() override { engine.SetWindow(nullptr); }

  void Fill(int rows, const char* server) {
    for (int i = 0; i < rows; ++i) {
      persistence::TheSystemLog().LogServer(persistence::LOG_INFO, server, "CAM 1", "entry %d", i);
    }
  }
  QPushButton* QueryButton() {
    return qobject_cast<QPushButton*>(ui_common::GetDlgItem(&window, IDC_SYSTEM_QUERY));
  }
  bool QueryDone() { return !window.Log().IsRunning() && QueryButton()->text() == "Query"; }

  testing::ProgramFolder folder;
  testing::TestEngine engine;
  CConfigDlg window;
};

TEST_F(LogViewTest, QueryShowsEveryPageNewestFirst) {
  Fill(2 * 1024 + 452, "nvr");
  QueryButton()->click();
  EXPECT_EQ(QueryButton()->text(), "Stop");
  ASSERT_TRUE(testing::WaitUntil([&] { return QueryDone(); }, 20000));
  QTreeWidget* list = window.LogList();
  ASSERT_EQ(list->topLevelItemCount(), 2 * 1024 + 452);
  EXPECT_EQ(list->topLevelItem(0)->text(3), "entry 2499");
  EXPECT_EQ(list->topLevelItem(0)->text(1), "nvr");
  EXPECT_EQ(list->topLevelItem(0)->text(2), "CAM 1");
  EXPECT_EQ(list->topLevelItem(2499)->text(3), "entry 0");
  EXPECT_EQ(list->headerItem()->text(3), "Info");
  EXPECT_EQ(list->columnWidth(0), 160);
  EXPECT_EQ(list->columnWidth(3), list->width() - 320);
  testing::SaveScreenshot(&window, "CConfigDlg_log");
  // Clear empties the list only.
  qobject_cast<QPushButton*>(ui_common::GetDlgItem(&window, IDC_SYSTEM_CLEAR))->click();
  EXPECT_EQ(list->topLevelItemCount(), 0);
}

TEST_F(LogViewTest, ExactlyOnePageAndAnEmptyLogEndTheQuery) {
  QueryButton()->click();
  ASSERT_TRUE(testing::WaitUntil([&] { return QueryDone(); }));
  EXPECT_EQ(window.LogList()->topLevelItemCount(), 0);
  Fill(1024, "nvr");
  QueryButton()->click();
  ASSERT_TRUE(testing::WaitUntil([&] { return QueryDone(); }));
  EXPECT_EQ(window.LogList()->topLevelItemCount(), 1024);
}

TEST_F(LogViewTest, TheFilterSelectsOneServer) {
  Fill(5, "a");
  Fill(3, "b");
  qobject_cast<QLineEdit*>(ui_common::GetDlgItem(&window, IDC_QUERY_FILTER))->setText("b");
  QueryButton()->click();
  ASSERT_TRUE(testing::WaitUntil([&] { return QueryDone(); }));
  ASSERT_EQ(window.LogList()->topLevelItemCount(), 3);
  EXPECT_EQ(window.LogList()->topLevelItem(0)->text(1), "b");
}

TEST_F(LogViewTest, StopDuringAQueryDropsThePostedPage) {
  Fill(1500, "nvr");
  QueryButton()->click();
  // The worker hands its first page over and waits for the window to take
  // it; no event is processed here, so the page is still queued.
  ASSERT_TRUE(window.Log().IsRunning());
  platform::Sleep(200);
  QueryButton()->click();
  EXPECT_FALSE(window.Log().IsRunning());
  EXPECT_EQ(QueryButton()->text(), "Query");
  testing::ProcessEvents();
  EXPECT_EQ(window.LogList()->topLevelItemCount(), 0);
  EXPECT_EQ(QueryButton()->text(), "Query");
  // A new query is not disturbed by the old one's messages.
  QueryButton()->click();
  ASSERT_TRUE(testing::WaitUntil([&] { return QueryDone(); }));
  EXPECT_EQ(window.LogList()->topLevelItemCount(), 1500);
}

TEST_F(LogViewTest, QueryAgainBeforeTheLastQueryEndMessageRunsTheNewQuery) {
  Fill(10, "nvr");
  QueryButton()->click();
  // The worker ends; its page and end messages stay queued.
  for (int i = 0; i < 5000 && window.Log().IsRunning(); ++i) platform::Sleep(1);
  ASSERT_FALSE(window.Log().IsRunning());
  Fill(5, "nvr");
  QueryButton()->click();
  ASSERT_TRUE(testing::WaitUntil([&] { return QueryDone(); }));
  EXPECT_EQ(window.LogList()->topLevelItemCount(), 15);
}

TEST_F(LogViewTest, CloseDuringAQueryStopsItAndHides) {
  Fill(1500, "nvr");
  QueryButton()->click();
  ASSERT_TRUE(window.Log().IsRunning());
  qobject_cast<QPushButton*>(ui_common::GetDlgItem(&window, IDC_CLOSE))->click();
  EXPECT_FALSE(window.Log().IsRunning());
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(engine.closedCalls, 1);
  testing::ProcessEvents();
  EXPECT_EQ(window.LogList()->topLevelItemCount(), 0);
  EXPECT_EQ(QueryButton()->text(), "Query");
}

// A log view whose worker thread can never be created.
class NoThreadLogView : public LogView {
 public:
  using LogView::LogView;

 protected:
  bool CreateThread() override { return false; }
};

TEST_F(LogViewTest, AWorkerThatCannotStartLeavesTheButtonOnQuery) {
  QTreeWidget list;
  QLineEdit filter;
  QPushButton button(QStringLiteral("Query"));
  platform::QueueSink sink;
  NoThreadLogView broken(&list, &filter, &button, sink.Handle());
  broken.OnQuery();
  EXPECT_FALSE(broken.IsRunning());
  EXPECT_EQ(button.text(), "Query");
  EXPECT_TRUE(sink.TakeAll().empty());
}

}  // namespace
}  // namespace config_ui
