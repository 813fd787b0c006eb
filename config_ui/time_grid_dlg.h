// The weekly time grid: one channel's week as 7 day rows by 24 hour columns,
// each cell coloured by its record type, painted with the mouse after a
// legend image has chosen the type. A child of the plan dialog; it knows
// nothing of channels, plans or the engine.
#pragma once

#include <QWidget>
#include <array>

#include "config_ui/time_grid_geometry.h"
#include "persistence/records.h"
#include "program_folder/ini_resources.h"

class QLabel;

namespace config_ui {

constexpr int IDD_TIME_GRID = 387;
constexpr int IDC_DISPOSE_TIME_DLG_LIST1 = 755;
constexpr int kNoPaintType = 6;
constexpr int kRecordTypes = 6;

// Fill colour of a cell value 0..5.
program_folder::COLORREF CellColor(int value);

class CTimeGridDlg : public QWidget {
 public:
  explicit CTimeGridDlg(QWidget* parent);

  // Places, labels and colours itself from the resource files.
  void InitFromResources();

  void SetWeek(const persistence::PlanChannelRow& week);
  const persistence::PlanChannelRow& GetWeek() const { return week_; }

  int PaintType() const { return paintType_; }
  bool Loaded() const { return loaded_; }
  // The grid area (control 755) in this widget's coordinates.
  GridRect GridArea() const;
  // Cell rectangle repaints asked for by clicks and drags (not full paints).
  int CellRepaints() const { return cellRepaints_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void SetCellAt(const GridGeometry& geometry, int x, int y);
  void ChooseLegend(int value);
  void UpdateLegendImages();

  persistence::PlanChannelRow week_{};
  bool loaded_ = false;
  int paintType_ = kNoPaintType;
  GridPoint anchor_;
  program_folder::COLORREF background_ = 0;
  int cellRepaints_ = 0;
  QWidget* gridArea_ = nullptr;
  std::array<QLabel*, kRecordTypes> legendImages_{};
};

}  // namespace config_ui
