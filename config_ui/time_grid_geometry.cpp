/*
 * Converts between the cells of the weekly grid and pixels of one area, and lists the points a
 * drag touches. The constructor derives fractional cell sizes that the other methods share, and
 * pixel results are truncated to whole numbers. DragPoints returns pixels, not cells, so its
 * points still have to go through CellAt, which drops those outside the area.
 */
#include "config_ui/time_grid_geometry.h"

#include <algorithm>

namespace config_ui {

namespace {

int Trunc(float v) {
  return static_cast<int>(v);
}

}  // namespace

GridGeometry::GridGeometry(const GridRect& area)
    : area_(area),
      cellWidth_(static_cast<float>(area.right - area.left) * (1.0f / 24.0f)),
      cellHeight_(static_cast<float>(area.bottom - area.top) * (1.0f / 7.0f)) {}

GridRect GridGeometry::CellRect(int day, int hour) const {
  GridRect r;
  r.left = Trunc(static_cast<float>(hour) * cellWidth_ + static_cast<float>(area_.left));
  r.top = Trunc(static_cast<float>(day) * cellHeight_ + static_cast<float>(area_.top));
  // Built from the truncated left, not from the next cell's edge. With left 46 and width 23.5 it
  // is trunc(70.5) = 70, while the next cell starts at 69, so no gap can open between them.
  r.right = Trunc(static_cast<float>(r.left) + cellWidth_ + 1.0f);
  r.bottom = Trunc(static_cast<float>(r.top) + cellHeight_ + 1.0f);
  return r;
}

std::optional<GridCell> GridGeometry::CellAt(int x, int y) const {
  // The size checks keep the divisions below away from zero.
  if (!area_.Contains(x, y) || cellWidth_ <= 0.0f || cellHeight_ <= 0.0f) return std::nullopt;
  GridCell c;
  c.hour = Trunc(static_cast<float>(x - area_.left) / cellWidth_);
  c.day = Trunc(static_cast<float>(y - area_.top) / cellHeight_);
  // Rounding of the single-precision factors may reach one past the edge.
  c.hour = std::min(c.hour, kGridHours - 1);
  c.day = std::min(c.day, kGridDays - 1);
  return c;
}

int GridGeometry::VerticalLineX(int i) const {
  return Trunc(static_cast<float>(i) * cellWidth_ + static_cast<float>(area_.left));
}

int GridGeometry::HorizontalLineY(int j) const {
  return Trunc(static_cast<float>(j) * cellHeight_ + static_cast<float>(area_.top));
}

std::vector<GridPoint> GridGeometry::DragPoints(GridPoint anchor, GridPoint current) const {
  std::vector<GridPoint> points;
  if (!area_.Contains(current.x, current.y)) return points;
  points.push_back(current);
  const int minX = std::min(current.x, anchor.x);
  const int maxX = std::max(current.x, anchor.x);
  const int minY = std::min(current.y, anchor.y);
  const int maxY = std::max(current.y, anchor.y);
  // The whole-number step is not larger than a cell, so sampling skips no cell on the way: a width
  // of 564 gives 23 for cells of 23.5. The minimum of 1 keeps the loops moving when the area is
  // narrower than 24 pixels.
  const int stepX = std::max(1, (area_.right - area_.left) / kGridHours);
  const int stepY = std::max(1, (area_.bottom - area_.top) / kGridDays);
  for (int x = minX; x <= maxX; x += stepX) {
    for (int y = minY; y <= maxY; y += stepY) points.push_back({x, y});
  }
  // The sampled rectangle may stop short of the larger corner, so the row and column through the
  // current point are added separately. Cells may repeat in the result.
  for (int x = minX; x <= maxX; x += stepX) points.push_back({x, current.y});
  for (int y = minY; y <= maxY; y += stepY) points.push_back({current.x, y});
  return points;
}

}  // namespace config_ui
