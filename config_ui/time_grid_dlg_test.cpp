/*
 * Drives the weekly grid widget with synthetic mouse events and checks both the week it stores and
 * the pixels it draws. The fixture gives the tests a shown grid whose loaded week is all zeros,
 * and helpers turn a cell or a legend control into a point in the grid's own coordinates. A
 * painting test first presses a legend image, which sets PaintType, and then presses or drags over
 * cells. Since PixelOf renders the widget, reading a pixel is itself a paint pass, and the order
 * of pixel checks can matter.
 */
#include "config_ui/time_grid_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>

#include "config_ui/dialog_template.h"
#include "config_ui/testing/window_test_env.h"
#include "ui_common/control_ids.h"

namespace config_ui {
namespace {

// Qt reports no changed button for a move, so the held buttons travel in buttons alone; a release
// passes Qt::NoButton there because nothing is held any more. sendEvent delivers before it
// returns, which lets the event live on the stack.
void Mouse(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButtons buttons) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, QPointF(p), w->mapToGlobal(QPointF(p)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

// The offset from the cell's corner matters: left and top are truncated and neighbours overlap, so
// a point right on the corner may still belong to the previous cell.
QPoint CellPoint(const CTimeGridDlg& grid, int day, int hour, int dx = 4, int dy = 4) {
  const GridRect r = GridGeometry(grid.GridArea()).CellRect(day, hour);
  return {r.left + dx, r.top + dy};
}

// geometry() is relative to the control's parent, so this point suits an event sent to the grid
// itself rather than to the legend control.
QPoint LegendCentre(CTimeGridDlg& grid, int id) {
  return ui_common::GetDlgItem(&grid, id)->geometry().center();
}

class TimeGridTest : public ::testing::Test {
 protected:
  TimeGridTest() : grid(&parent) {
    parent.resize(760, 400);
    grid.InitFromResources();
    // Four different non-zero bytes, 0xA0 to 0xA3, so that a lost or swapped one shows up in the
    // drag test.
    for (int i = 0; i < 4; ++i) week.opaque[i] = static_cast<std::uint8_t>(0xA0 + i);
    grid.SetWeek(week);
    parent.show();
    testing::ProcessEvents();
  }

  // grab() renders the widget on the spot. The centre is sampled to stay clear of grid lines and
  // of the strip shared with the neighbouring cell.
  QColor PixelOf(int day, int hour) {
    const QImage image = grid.grab().toImage();
    const GridRect r = GridGeometry(grid.GridArea()).CellRect(day, hour);
    return image.pixelColor((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }

  testing::ProgramFolder folder;
  persistence::PlanChannelRow week{};
  QWidget parent;
  // Declared after parent so that it is destroyed first; otherwise parent's destructor would find
  // it still among its children and delete an object that is not on the heap.
  CTimeGridDlg grid;
};

TEST_F(TimeGridTest, PlacedAndLabelledFromTheResources) {
  EXPECT_EQ(grid.geometry(), QRect(22, 100, 688, 260));
  EXPECT_EQ(ui_common::GetDlgItem(&grid, IDC_DISPOSE_TIME_DLG_LIST1)->geometry(),
            QRect(62, 26, 600, 182));
  EXPECT_EQ(static_cast<QLabel*>(ui_common::GetDlgItem(&grid, 4384))->text(), "Tues.");
  EXPECT_EQ(static_cast<QLabel*>(ui_common::GetDlgItem(&grid, 5050))->text(), "A & M");
  EXPECT_EQ(PixelOf(0, 0), ToQColor(CellColor(0)));
}

TEST_F(TimeGridTest, CellsAreDrawnOnlyOnceAWeekIsLoaded) {
  CTimeGridDlg fresh(&parent);
  fresh.InitFromResources();
  // A child added to a parent that is already visible stays hidden until it is shown itself.
  fresh.show();
  ASSERT_FALSE(fresh.Loaded());
  const GridRect r = GridGeometry(fresh.GridArea()).CellRect(3, 12);
  const QPoint centre((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  const QColor background(236, 240, 246);  // DlgTimeCtrl's BackgroundColor
  EXPECT_EQ(fresh.grab().toImage().pixelColor(centre), background);
  // The week is all zeros, so the same pixel turns from the background to the grey of value 0.
  fresh.SetWeek(week);
  EXPECT_EQ(fresh.grab().toImage().pixelColor(centre), QColor(128, 128, 128));
}

TEST_F(TimeGridTest, NothingIsPaintedBeforeALegendChoice) {
  Mouse(&grid, QEvent::MouseButtonPress, CellPoint(grid, 1, 1), Qt::LeftButton);
  Mouse(&grid, QEvent::MouseMove, CellPoint(grid, 3, 6), Qt::LeftButton);
  Mouse(&grid, QEvent::MouseButtonRelease, CellPoint(grid, 3, 6), Qt::NoButton);
  for (std::uint8_t cell : grid.GetWeek().cells) EXPECT_EQ(cell, 0);
  EXPECT_EQ(grid.PaintType(), kNoPaintType);
}

// Days count from Sunday = 0, so the drag runs over days 1 to 3 and hours 2 to 5: 3 x 4 = 12
// cells.
TEST_F(TimeGridTest, DragFromMondayTwoToWednesdayFivePaintsTwelveCells) {
  Mouse(&grid, QEvent::MouseButtonPress, LegendCentre(grid, 5042), Qt::LeftButton);  // Motion
  Mouse(&grid, QEvent::MouseButtonRelease, LegendCentre(grid, 5042), Qt::NoButton);
  ASSERT_EQ(grid.PaintType(), 2);
  Mouse(&grid, QEvent::MouseButtonPress, CellPoint(grid, 1, 2), Qt::LeftButton);
  Mouse(&grid, QEvent::MouseMove, CellPoint(grid, 2, 3), Qt::LeftButton);
  Mouse(&grid, QEvent::MouseMove, CellPoint(grid, 3, 5, 20, 20), Qt::LeftButton);
  Mouse(&grid, QEvent::MouseButtonRelease, CellPoint(grid, 3, 5, 20, 20), Qt::NoButton);
  testing::ProcessEvents();
  int painted = 0;
  for (int d = 0; d < 7; ++d) {
    for (int h = 0; h < 24; ++h) {
      const bool inside = d >= 1 && d <= 3 && h >= 2 && h <= 5;
      // Cells lie day by day, 24 hours each: Tuesday 4:00 is cells[2 * 24 + 4] = cells[52].
      EXPECT_EQ(grid.GetWeek().cells[d * 24 + h], inside ? 2 : 0) << d << "," << h;
      painted += inside;
    }
  }
  EXPECT_EQ(painted, 12);
  EXPECT_EQ(PixelOf(2, 4), QColor(255, 255, 0));
  // Thursday, one row below the dragged rectangle, keeps the grey of value 0.
  EXPECT_EQ(PixelOf(4, 4), QColor(128, 128, 128));
  // The opaque bytes travel along unchanged.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(grid.GetWeek().opaque[i], 0xA0 + i);
  testing::SaveScreenshot(&grid, "CTimeGridDlg");
}

TEST_F(TimeGridTest, ClickingACellThatHoldsTheValueRepaintsNothing) {
  Mouse(&grid, QEvent::MouseButtonPress, LegendCentre(grid, 5044), Qt::LeftButton);  // NO
  ASSERT_EQ(grid.PaintType(), 0);
  // The cell already holds 0, the value being painted, so the repaint counter must not move; value
  // 5 below differs and counts once.
  Mouse(&grid, QEvent::MouseButtonPress, CellPoint(grid, 0, 0), Qt::LeftButton);
  EXPECT_EQ(grid.CellRepaints(), 0);
  Mouse(&grid, QEvent::MouseButtonPress, LegendCentre(grid, 5045), Qt::LeftButton);  // Manual
  Mouse(&grid, QEvent::MouseButtonPress, CellPoint(grid, 0, 0), Qt::LeftButton);
  EXPECT_EQ(grid.CellRepaints(), 1);
  EXPECT_EQ(grid.GetWeek().cells[0], 5);
}

// Control 5047 leaves the type at its starting value, while the controls pressed in the other
// tests set one.
TEST_F(TimeGridTest, ClickOnALegendTextChoosesNothing) {
  Mouse(&grid, QEvent::MouseButtonPress, LegendCentre(grid, 5047), Qt::LeftButton);
  EXPECT_EQ(grid.PaintType(), kNoPaintType);
}

TEST_F(TimeGridTest, UnknownValuesShowGreenFromTheSecondRepaint) {
  // 7 lies above 5, the highest value painted in these tests.
  week.cells[5] = 7;
  grid.SetWeek(week);
  // The first pass mends the value and leaves the cell undrawn.
  EXPECT_EQ(PixelOf(0, 5), QColor(236, 240, 246));
  // Read between two grabs: the first paint pass has already replaced 7 by 1, and the next one
  // draws the colour of 1.
  EXPECT_EQ(grid.GetWeek().cells[5], 1);
  EXPECT_EQ(PixelOf(0, 5), QColor(0, 255, 0));
}

TEST_F(TimeGridTest, DragFromALegendImageStartsAtTheLastAnchor) {
  // No press inside the grid yet: the anchor is (0,0), outside the area.
  Mouse(&grid, QEvent::MouseButtonPress, LegendCentre(grid, 5041), Qt::LeftButton);  // All
  // No release was sent after the legend press, so this counts as a drag with the button held. It
  // sets cells between the anchor and (1,1) but none beyond the current point.
  Mouse(&grid, QEvent::MouseMove, CellPoint(grid, 1, 1), Qt::LeftButton);
  const auto& cells = grid.GetWeek().cells;
  EXPECT_EQ(cells[0], 1);
  EXPECT_EQ(cells[1 * 24 + 1], 1);
  EXPECT_EQ(cells[2 * 24 + 2], 0);
}

}  // namespace
}  // namespace config_ui
