/*
 * Checks the pixel arithmetic of the weekly grid without any widget, mostly on one 564 x 196 area
 * whose column width of 23.5 makes truncation visible. DraggedCells chains DragPoints and CellAt,
 * so the drag tests compare cells rather than raw points.
 */
#include "config_ui/time_grid_geometry.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace config_ui {
namespace {

// Points outside the area give no cell and are dropped, and the set merges cells that several
// points hit.
std::set<std::pair<int, int>> DraggedCells(const GridGeometry& g, GridPoint a, GridPoint b) {
  std::set<std::pair<int, int>> cells;
  for (GridPoint p : g.DragPoints(a, b)) {
    if (auto c = g.CellAt(p.x, p.y)) cells.insert({c->day, c->hour});
  }
  return cells;
}

TEST(TimeGridGeometry, CellsCoverTheAreaAndOverlapByAPixel) {
  // 564 x 196: 23.5 x 28 px cells (28 is a hair above 28 in single precision).
  const GridGeometry g({46, 20, 610, 216});
  EXPECT_FLOAT_EQ(g.CellWidth(), 564.0f * (1.0f / 24.0f));
  const GridRect first = g.CellRect(0, 0);
  EXPECT_EQ(first.left, 46);
  EXPECT_EQ(first.top, 20);
  EXPECT_EQ(first.right, 70);  // trunc(46 + 23.5 + 1)
  EXPECT_EQ(first.bottom, 49);
  const GridRect next = g.CellRect(0, 1);
  EXPECT_EQ(next.left, 69);  // trunc(23.5 + 46)
  EXPECT_LT(next.left, first.right);
  const GridRect last = g.CellRect(6, 23);
  // Right and bottom are exclusive, so reaching 610 and 216 means that the last cell leaves no
  // uncovered strip at the edge.
  EXPECT_GE(last.right, 610);
  EXPECT_GE(last.bottom, 216);
  EXPECT_EQ(g.VerticalLineX(0), 46);
  EXPECT_EQ(g.VerticalLineX(24), 610);
  EXPECT_EQ(g.HorizontalLineY(7), 216);
}

TEST(TimeGridGeometry, CellUnderAPoint) {
  const GridGeometry g({46, 20, 610, 216});
  struct Case {
    int x, y;
    bool inside;
    int day, hour;
  };
  // x = 69 gives 23 / 23.5, still hour 0, and x = 70 gives 24 / 23.5, hour 1. y = 48 is exactly 28
  // pixels down, yet stays in day 0 because the cell height is slightly more than 28. 610 and 216
  // are the exclusive edges.
  const Case cases[] = {
      {46, 20, true, 0, 0},   {609, 215, true, 6, 23}, {69, 47, true, 0, 0},
      {70, 49, true, 1, 1},   {70, 48, true, 0, 1},    {45, 30, false, 0, 0},
      {610, 30, false, 0, 0}, {100, 216, false, 0, 0}, {100, 19, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    const auto cell = g.CellAt(c.x, c.y);
    // ASSERT leaves the test on a mismatch, so the optional is not dereferenced when empty.
    ASSERT_EQ(cell.has_value(), c.inside);
    if (c.inside) {
      EXPECT_EQ(*cell, (GridCell{c.day, c.hour}));
    }
  }
}

TEST(TimeGridGeometry, DragDownRightFillsTheRectangle) {
  const GridGeometry g({46, 20, 610, 216});
  const GridRect mon2 = g.CellRect(1, 2);
  const GridRect wed5 = g.CellRect(3, 5);
  // The drag goes from (96,51) to (183,129). With steps of 23 and 28 the samples are x = 96, 119,
  // 142, 165 and y = 51, 79, 107, one in each of the 4 hours and 3 days.
  const auto cells =
      DraggedCells(g, {mon2.left + 3, mon2.top + 3}, {wed5.left + 20, wed5.top + 25});
  std::set<std::pair<int, int>> expected;
  for (int d = 1; d <= 3; ++d) {
    for (int h = 2; h <= 5; ++h) expected.insert({d, h});
  }
  EXPECT_EQ(cells, expected);
}

TEST(TimeGridGeometry, DragUpLeftAlwaysCoversTheCurrentRowAndColumn) {
  const GridGeometry g({46, 20, 610, 216});
  const GridRect from = g.CellRect(5, 20);
  const GridRect to = g.CellRect(2, 10);
  // From (518,162) to (282,77) the last sampled x is 282 + 10 * 23 = 512, which is hour 19. Hour
  // 20 is therefore not demanded below, though the bounds check allows it.
  const auto cells = DraggedCells(g, {from.left + 2, from.top + 2}, {to.left + 1, to.top + 1});
  // Sampling starts at the smaller corner, so the anchor's own column may be
  // missed; the current row and column are covered.
  for (int d = 2; d <= 5; ++d) EXPECT_TRUE(cells.count({d, 10})) << d;
  for (int h = 10; h <= 19; ++h) EXPECT_TRUE(cells.count({2, h})) << h;
  for (const auto& [d, h] : cells) {
    EXPECT_TRUE(d >= 2 && d <= 5 && h >= 10 && h <= 20) << d << "," << h;
  }
}

TEST(TimeGridGeometry, DragToAPointOutsideSetsNothing) {
  const GridGeometry g({46, 20, 610, 216});
  // x = 700 lies beyond the right edge at 610, so even the anchor's own cell is not set.
  EXPECT_TRUE(g.DragPoints({50, 30}, {700, 30}).empty());
}

TEST(TimeGridGeometry, DragFromTheOriginAnchorStaysInsideTheGrid) {
  // Before any press inside the grid the anchor is (0,0), outside the area:
  // only points inside address cells.
  const GridGeometry g({46, 20, 610, 216});
  const GridRect c = g.CellRect(1, 1);
  // The current point is (70,49). Sampling from (0,0) takes x = 0, 23, 46, 69 and y = 0, 28, and
  // CellAt rejects those left of 46 or above 20.
  const auto cells = DraggedCells(g, {0, 0}, {c.left + 1, c.top + 1});
  EXPECT_TRUE(cells.count({1, 1}));
  for (const auto& [d, h] : cells) EXPECT_TRUE(d <= 1 && h <= 1);
}

}  // namespace
}  // namespace config_ui
