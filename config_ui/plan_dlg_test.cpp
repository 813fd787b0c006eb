/*
 * Drives the plan dialog as a user would, through its lists, date fields, grid and keys, and reads
 * the outcome from ResultPlan and the dialog's result. Most edits go through PaintCell, which
 * sends mouse presses to the grid. Cells are checked by index, day * 24 + hour, with both counted
 * from 0. The fixture supplies an empty plan and a server named nvr, and each test builds its own
 * dialog from them.
 */
#include "config_ui/plan_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QMouseEvent>

#include "config_ui/testing/window_test_env.h"
#include "config_ui/time_grid_dlg.h"
#include "ui_common/control_ids.h"

namespace config_ui {
namespace {

using testing::Item;

// Paints one cell of the shown week with a legend value.
void PaintCell(CTimeGridDlg* grid, int legendId, int day, int hour) {
  // sendEvent delivers the press before it returns, so the grid has handled it by the next line,
  // even when the dialog was never shown.
  auto press = [grid](QPoint p) {
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(p), grid->mapToGlobal(QPointF(p)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid, &event);
  };
  // The legend is pressed first because the cell press applies the value chosen there.
  press(ui_common::GetDlgItem(grid, legendId)->geometry().center());
  const GridRect r = GridGeometry(grid->GridArea()).CellRect(day, hour);
  // Three pixels in from the corner keeps the press inside the cell and off its edge.
  press(QPoint(r.left + 3, r.top + 3));
}

QDate Today() {
  return QDate::currentDate();
}

// The plan is zeroed: no dates set, end way 0 and each cell 0. Tests change it before they build
// the dialog, which takes its own copy.
class PlanDlgTest : public ::testing::Test {
 protected:
  PlanDlgTest() : server(testing::MakeServer("nvr", 1, 4)) {}

  testing::ProgramFolder folder;
  persistence::ServerInfo server;
  persistence::BackupPlan plan{};
};

TEST_F(PlanDlgTest, InitialisationShowsChannelsUnsetDatesAsYesterdayAndTheEndWay) {
  CPlanDlg dialog("nvr", 4, plan, &server);
  auto* channels = Item<QComboBox>(&dialog, IDC_PLAN_CHANNEL);
  auto* copy = Item<QComboBox>(&dialog, IDC_PLAN_COPY_TARGET);
  ASSERT_EQ(channels->count(), 4);
  // Names count from 1 and list entries from 0, so entry 2 is the third camera.
  EXPECT_EQ(channels->itemText(2), "CAM 3");
  // Four channels plus the entry for all of them, which sits last at index 4.
  ASSERT_EQ(copy->count(), 5);
  EXPECT_EQ(copy->itemText(4), "All Channels");
  EXPECT_EQ(Item<QDateEdit>(&dialog, IDC_PLAN_DATE_START)->date(), Today().addDays(-1));
  EXPECT_EQ(Item<QDateEdit>(&dialog, IDC_PLAN_DATE_END)->date(), Today().addDays(-1));
  EXPECT_EQ(Item<QComboBox>(&dialog, IDC_PLAN_END_WAY)->currentIndex(), 0);
  EXPECT_FALSE(Item<QDateEdit>(&dialog, IDC_PLAN_DATE_END)->isEnabled());
  // The slot runs inside setCurrentIndex, so the end date is unlocked by the next line.
  Item<QComboBox>(&dialog, IDC_PLAN_END_WAY)->setCurrentIndex(1);
  EXPECT_TRUE(Item<QDateEdit>(&dialog, IDC_PLAN_DATE_END)->isEnabled());
  dialog.show();
  PaintCell(dialog.Grid(), 5043, 2, 10);
  testing::ProcessEvents();
  testing::SaveScreenshot(&dialog, "CPlanDlg");
}

TEST_F(PlanDlgTest, ChannelSwitchKeepsTheEdits) {
  CPlanDlg dialog("nvr", 4, plan, &server);
  auto* channels = Item<QComboBox>(&dialog, IDC_PLAN_CHANNEL);
  PaintCell(dialog.Grid(), 5043, 1, 3);  // alarm
  channels->setCurrentIndex(1);
  EXPECT_EQ(dialog.CurrentChannel(), 1);
  // Day 1, hour 3 is cell 27. Channel 1 must show its own empty week here, not the one painted for
  // channel 0.
  EXPECT_EQ(dialog.Grid()->GetWeek().cells[1 * 24 + 3], 0);
  // Going back stores channel 1's week and reloads channel 0's from the plan, which proves that
  // the first switch saved it.
  channels->setCurrentIndex(0);
  EXPECT_EQ(dialog.Grid()->GetWeek().cells[1 * 24 + 3], 3);
  // A stored plan's own rows are what the other channels show.
  EXPECT_EQ(dialog.ResultPlan().rows[0].cells[1 * 24 + 3], 3);
}

TEST_F(PlanDlgTest, CopyToOneChannelThenOkStoresBoth) {
  testing::TipCapture tips;
  CPlanDlg dialog("nvr", 4, plan, &server);
  // Day 6, hour 23 is cell 167, the last of the week.
  PaintCell(dialog.Grid(), 5046, 6, 23);  // alarm and motion
  Item<QComboBox>(&dialog, IDC_PLAN_COPY_TARGET)->setCurrentIndex(2);
  dialog.OnCopy();
  // The copy fills only rows[2]; it is OK that stores the shown week in rows[0].
  dialog.OnOk();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  const auto& result = dialog.ResultPlan();
  EXPECT_EQ(result.rows[0].cells[6 * 24 + 23], 4);
  EXPECT_EQ(result.rows[2].cells[6 * 24 + 23], 4);
  EXPECT_EQ(result.rows[1].cells[6 * 24 + 23], 0);
  EXPECT_EQ(result.rows[3].cells[6 * 24 + 23], 0);
  EXPECT_TRUE(tips.Texts().isEmpty());
}

TEST_F(PlanDlgTest, CopyToAllChannelsOverwritesEveryChannel) {
  // The old 5 in cell 0 shows later that a copy carries the whole week and not just the painted
  // cell.
  for (auto& row : plan.rows) row.cells[0] = 5;
  CPlanDlg dialog("nvr", 4, plan, &server);
  Item<QComboBox>(&dialog, IDC_PLAN_CHANNEL)->setCurrentIndex(1);
  PaintCell(dialog.Grid(), 5041, 0, 1);  // all
  Item<QComboBox>(&dialog, IDC_PLAN_COPY_TARGET)->setCurrentIndex(4);
  // OK is not pressed: the copy writes to the plan at once.
  dialog.OnCopy();
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(dialog.ResultPlan().rows[c].cells[0], 5) << c;
    EXPECT_EQ(dialog.ResultPlan().rows[c].cells[1], 1) << c;
  }
  // Channels past the server's count are not touched.
  EXPECT_EQ(dialog.ResultPlan().rows[4].cells[1], 0);
}

TEST_F(PlanDlgTest, DateRangeCheck) {
  struct Case {
    int endWay, startDays, endDays;
    bool accepted;
  };
  const Case cases[] = {
      {1, 0, 0, false},    // end today
      {1, -1, -1, true},   // start = end = yesterday
      {1, -2, -3, false},  // start after end
      {0, 0, 3, true},     // continuous: any dates
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.endWay << " " << c.startDays << " " << c.endDays);
    // A fresh capture and dialog for each case keep tips and results from carrying over to the
    // next one.
    testing::TipCapture tips;
    CPlanDlg dialog("nvr", 4, plan, &server);
    Item<QComboBox>(&dialog, IDC_PLAN_END_WAY)->setCurrentIndex(c.endWay);
    Item<QDateEdit>(&dialog, IDC_PLAN_DATE_START)->setDate(Today().addDays(c.startDays));
    Item<QDateEdit>(&dialog, IDC_PLAN_DATE_END)->setDate(Today().addDays(c.endDays));
    dialog.OnOk();
    // A new dialog's result is Rejected, so a refused OK leaves it that way.
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
    if (c.accepted) {
      EXPECT_TRUE(tips.Texts().isEmpty());
      const auto& r = dialog.ResultPlan();
      EXPECT_EQ(r.endWay, static_cast<std::uint32_t>(c.endWay));
      const QDate end = Today().addDays(c.endDays);
      EXPECT_EQ(r.endDate.wDay, end.day());
      EXPECT_EQ(r.endDate.wHour, 23);
      EXPECT_EQ(r.endDate.wMilliseconds, 999);
      EXPECT_EQ(r.startDate.wHour, 0);
    } else {
      ASSERT_EQ(tips.Texts().size(), 1);
      EXPECT_TRUE(tips.Texts()[0].startsWith("The end date must be before today"));
    }
  }
}

TEST_F(PlanDlgTest, EnterRunsTheOkSteps) {
  CPlanDlg dialog("nvr", 4, plan, &server);
  dialog.show();
  PaintCell(dialog.Grid(), 5042, 3, 3);
  Item<QComboBox>(&dialog, IDC_PLAN_CHANNEL)->setFocus();
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // Sent to the dialog itself, so the test covers its own key handler whatever the focused list
  // does with Enter.
  QApplication::sendEvent(&dialog, &enter);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.ResultPlan().rows[0].cells[3 * 24 + 3], 2);
  // The plan began with a zero year, so any other year shows that the dates were stored too.
  EXPECT_NE(dialog.ResultPlan().startDate.wYear, 0);
}

}  // namespace
}  // namespace config_ui
