// The weekly grid's geometry: 7 rows (Sunday first) by 24 hour columns over
// the grid area, cells overlapping by about a pixel, and the cells a drag
// sets.
#pragma once

#include <optional>
#include <vector>

namespace config_ui {

constexpr int kGridDays = 7;
constexpr int kGridHours = 24;

struct GridRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

struct GridPoint {
  int x = 0;
  int y = 0;
};

struct GridCell {
  int day = 0;
  int hour = 0;
  bool operator==(const GridCell&) const = default;
};

class GridGeometry {
 public:
  explicit GridGeometry(const GridRect& area);

  float CellWidth() const { return cellWidth_; }
  // The rectangle a cell is filled over (right and bottom exclusive).
  GridRect CellRect(int day, int hour) const;
  // The cell under a point; none outside the grid area.
  std::optional<GridCell> CellAt(int x, int y) const;
  int VerticalLineX(int i) const;    // i = 0..24
  int HorizontalLineY(int j) const;  // j = 0..7

  // The points a drag from anchor to current sets, in the order they are set
  // (the current point, the sampled rectangle, the current row and column).
  // Empty when current lies outside the grid area.
  std::vector<GridPoint> DragPoints(GridPoint anchor, GridPoint current) const;

 private:
  GridRect area_;
  float cellWidth_;
  float cellHeight_;
};

}  // namespace config_ui
