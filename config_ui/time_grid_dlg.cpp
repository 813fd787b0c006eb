/*
 * Draws a week of record types as a grid and lets the mouse paint cells with the type picked in
 * the legend. A press on a legend image sets the paint type, a press in the grid stores the anchor
 * and paints one cell, and a drag paints the points worked out from anchor and cursor. Drawing and
 * hit testing both build their geometry from the current rectangle of a hidden child widget, so
 * they move together when it is placed anew. Edits go into the week held here, which the caller
 * sets and reads back.
 */
#include "config_ui/time_grid_dlg.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "config_ui/dialog_template.h"
#include "program_folder/language_folder.h"
#include "ui_common/control_ids.h"
#include "ui_common/window_placement.h"
#include "ui_common/window_text.h"

namespace config_ui {

namespace {

constexpr const char* kSection = "DlgTimeCtrl";
constexpr int kLegendImageSize = 20;

// A static control: its id, its key in the resource files and the text it shows before
// InitFromResources runs.
struct LabelControl {
  int id;
  const char* key;
  const char* text;
};

constexpr LabelControl kDayLabels[kGridDays] = {
    {4382, "IDC_STATIC_SUNDAY", "Sun."},   {4383, "IDC_STATIC_MONDAY", "Mon."},
    {4384, "IDC_STATIC_TUESDAY", "Tues."}, {4385, "IDC_STATIC_WEDNESDAY", "Wed."},
    {4386, "IDC_STATIC_THURSDAY", "Thu."}, {4387, "IDC_STATIC_FRIDAY", "Fri."},
    {4388, "IDC_STATIC_SATURDAY", "Sat."},
};
constexpr int kDayLabelY[kGridDays] = {13, 26, 40, 54, 69, 84, 99};

constexpr LabelControl kHourLabels[9] = {
    {4389, "IDC_STATIC_0", "0"},   {4390, "IDC_STATIC_3", "3"},   {4391, "IDC_STATIC_6", "6"},
    {4392, "IDC_STATIC_9", "9"},   {4393, "IDC_STATIC_12", "12"}, {4394, "IDC_STATIC_15", "15"},
    {4395, "IDC_STATIC_18", "18"}, {4396, "IDC_STATIC_21", "21"}, {4397, "IDC_STATIC_24", "24"},
};

// Indexed by record type 0..5.
constexpr LabelControl kLegendImages[kRecordTypes] = {
    {5044, "IDC_STATIC_RECORD_NO", ""},      {5041, "IDC_STATIC_RECORD_ALL", ""},
    {5042, "IDC_STATIC_RECORD_MOTION", ""},  {5043, "IDC_STATIC_RECORD_ALARM", ""},
    {5046, "IDC_STATIC_RECORD_A_AND_M", ""}, {5045, "IDC_STATIC_RECORD_MANUAL", ""},
};
constexpr int kLegendImageX[kRecordTypes] = {19, 67, 113, 161, 207, 253};

// Keeps the record-type order of the images: index v must mean the same type in both tables, in
// their x positions and in the cell colours.
constexpr LabelControl kLegendTexts[kRecordTypes] = {
    {5052, "IDC_STATIC_NO", "NO"},
    {5047, "IDC_STATIC_ALL", "All"},
    {5048, "IDC_STATIC_MOTION", "Motion"},
    {5049, "IDC_STATIC_ALARM", "Alarm"},
    {5050, "IDC_STATIC_ALARM_AND_MOTION", "A & M"},
    {5051, "IDC_STATIC_MANUAL", "Manual"},
};
constexpr int kLegendTextX[kRecordTypes] = {35, 83, 129, 178, 223, 269};

// The legend bitmap: a square of the fill colour, framed in black when chosen.
QPixmap LegendPixmap(int value, bool chosen) {
  QPixmap pixmap(kLegendImageSize, kLegendImageSize);
  pixmap.fill(ToQColor(CellColor(value)));
  if (chosen) {
    QPainter painter(&pixmap);
    painter.setPen(QPen(Qt::black, 2));
    // The 2-pixel pen is centred on the outline, so a rectangle from 1 to 19 covers the outermost
    // two pixels on each side of the 20-pixel square.
    painter.drawRect(1, 1, kLegendImageSize - 2, kLegendImageSize - 2);
  }
  return pixmap;
}

QRect ToQRect(const GridRect& r) {
  // GridRect ends one past its last pixel, while this QRect constructor includes both corners.
  // Left 10 and right 22 become pixels 10 to 21, 12 wide.
  return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

}  // namespace

program_folder::COLORREF CellColor(int value) {
  static constexpr program_folder::COLORREF kColors[kRecordTypes] = {
      program_folder::RGB(128, 128, 128), program_folder::RGB(0, 255, 0),
      program_folder::RGB(255, 255, 0),   program_folder::RGB(255, 0, 255),
      program_folder::RGB(255, 0, 0),     program_folder::RGB(0, 0, 255),
  };
  // Values outside 0..5 get the colour of type 1, the type that paintEvent also gives to unknown
  // cells.
  return value >= 0 && value < kRecordTypes ? kColors[value] : kColors[1];
}

CTimeGridDlg::CTimeGridDlg(QWidget* parent) : QWidget(parent) {
  ui_common::SetControlId(this, IDD_TIME_GRID);
  DialogTemplate t(this, 12, 310, 146);

  // The grid area is an invisible control: only its rectangle counts.
  gridArea_ = new QWidget(this);
  t.Place(gridArea_, IDC_DISPOSE_TIME_DLG_LIST1, 23, 10, 282, 98);
  gridArea_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // A hidden widget keeps its geometry, so it can still be placed by id from the resource file and
  // measured by GridArea.
  gridArea_->hide();

  QPalette black = palette();
  black.setColor(QPalette::WindowText, Qt::black);
  auto label = [&](const LabelControl& c, int x, int y, int w, int h, Qt::Alignment align) {
    QLabel* l = t.Static(c.id, x, y, w, h, QString::fromLatin1(c.text), align);
    l->setPalette(black);
    // Mouse events pass through to the dialog, whose press handler compares its own coordinates
    // with the legend rectangles.
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
  };
  for (int d = 0; d < kGridDays; ++d) {
    label(kDayLabels[d], 0, kDayLabelY[d], 19, 8, Qt::AlignRight | Qt::AlignVCenter);
  }
  for (int i = 0; i < 9; ++i) {
    // One label every three hours, 34 units apart: hour 12 is i = 4, at 22 + 136 = 158.
    label(kHourLabels[i], 22 + 34 * i, 0, 8, 8, Qt::AlignCenter);
  }
  for (int v = 0; v < kRecordTypes; ++v) {
    QLabel* image = label(kLegendImages[v], kLegendImageX[v], 116, 11, 11, Qt::AlignCenter);
    legendImages_[v] = image;
    label(kLegendTexts[v], kLegendTextX[v], 117, v == 5 ? 30 : 23, 8,
          Qt::AlignLeft | Qt::AlignVCenter);
  }
  // kNoPaintType is 6 and matches no legend index, so the images start without a frame.
  UpdateLegendImages();
}

void CTimeGridDlg::InitFromResources() {
  const std::string& pos = program_folder::Resources().controlPosPath;
  const std::string& text = program_folder::Resources().textResPath;
  ui_common::PlaceWindowFromIni(this, "DlgPos", kSection, pos);
  auto apply = [&](const LabelControl& c, bool withText) {
    ui_common::PlaceControlFromIni(this, c.id, c.key, kSection, pos);
    if (withText) {
      ui_common::SetTextFromIni(ui_common::GetDlgItem(this, c.id), kSection, c.key, text);
    }
  };
  ui_common::PlaceControlFromIni(this, IDC_DISPOSE_TIME_DLG_LIST1, "IDC_DISPOSE_TIME_DLG_LIST1",
                                 kSection, pos);
  for (const LabelControl& c : kDayLabels) apply(c, true);
  for (const LabelControl& c : kHourLabels) apply(c, true);
  // No text for the images: setting a text on a QLabel would discard its pixmap.
  for (const LabelControl& c : kLegendImages) apply(c, false);
  for (const LabelControl& c : kLegendTexts) apply(c, true);
  background_ = program_folder::ReadIniColorOrGrey(kSection, "BackgroundColor", pos);
  update();
}

// Later edits change only the week kept here. Until the first call paintEvent draws just the
// background and the grid lines.
void CTimeGridDlg::SetWeek(const persistence::PlanChannelRow& week) {
  week_ = week;
  loaded_ = true;
}

GridRect CTimeGridDlg::GridArea() const {
  const QRect r = gridArea_->geometry();
  // QRect::right() and bottom() name the last pixel inside, so the exclusive edges are worked out
  // from width and height.
  return GridRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

void CTimeGridDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ToQColor(background_));
  const GridRect area = GridArea();
  const GridGeometry g(area);
  if (loaded_) {
    for (int d = 0; d < kGridDays; ++d) {
      for (int h = 0; h < kGridHours; ++h) {
        // Cells are stored day by day, 24 hours each: day 2, hour 5 is cell 53. The reference lets
        // the branch below correct the week itself, so GetWeek returns the corrected value too.
        std::uint8_t& cell = week_.cells[d * kGridHours + h];
        if (cell >= kRecordTypes) {
          // Unknown values become "all"; they show from the next repaint.
          cell = 1;
          continue;
        }
        painter.fillRect(ToQRect(g.CellRect(d, h)), ToQColor(CellColor(cell)));
      }
    }
  }
  // The lines come after the fills, which would otherwise cover them. Both loops include the
  // closing line: 25 vertical and 8 horizontal.
  painter.setPen(QPen(Qt::black, 1));
  for (int i = 0; i <= kGridHours; ++i) {
    const int x = g.VerticalLineX(i);
    painter.drawLine(x, area.top, x, area.bottom);
  }
  for (int j = 0; j <= kGridDays; ++j) {
    const int y = g.HorizontalLineY(j);
    painter.drawLine(area.left, y, area.right, y);
  }
}

// Needs a chosen paint type, which both callers check. Otherwise the 6 of kNoPaintType would be
// stored and the next repaint would turn it into 1.
void CTimeGridDlg::SetCellAt(const GridGeometry& geometry, int x, int y) {
  const auto cell = geometry.CellAt(x, y);
  if (!cell) return;
  std::uint8_t& value = week_.cells[cell->day * kGridHours + cell->hour];
  // Several drag points can fall into one cell; leaving here avoids needless repaints and keeps
  // them out of the count.
  if (value == paintType_) return;
  value = static_cast<std::uint8_t>(paintType_);
  ++cellRepaints_;
  update(ToQRect(geometry.CellRect(cell->day, cell->hour)));
}

void CTimeGridDlg::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  const QPoint p = event->position().toPoint();
  const GridRect area = GridArea();
  if (area.Contains(p.x(), p.y())) {
    // Stored even when no type is chosen, since it marks where a drag begins.
    anchor_ = {p.x(), p.y()};
    if (paintType_ != kNoPaintType) SetCellAt(GridGeometry(area), p.x(), p.y());
    return;
  }
  for (int v = 0; v < kRecordTypes; ++v) {
    if (legendImages_[v]->geometry().contains(p)) {
      ChooseLegend(v);
      return;
    }
  }
}

void CTimeGridDlg::mouseMoveEvent(QMouseEvent* event) {
  // A move event names no single button, so the held buttons are tested instead.
  if (!(event->buttons() & Qt::LeftButton) || paintType_ == kNoPaintType) return;
  const QPoint p = event->position().toPoint();
  const GridGeometry g(GridArea());
  // Each move passes the anchor along with the cursor, and SetCellAt skips cells that already have
  // the type.
  for (const GridPoint& point : g.DragPoints(anchor_, {p.x(), p.y()}))
    SetCellAt(g, point.x, point.y);
}

void CTimeGridDlg::ChooseLegend(int value) {
  paintType_ = value;
  UpdateLegendImages();
}

void CTimeGridDlg::UpdateLegendImages() {
  // Redrawing the whole legend also takes the frame off the image chosen before.
  for (int v = 0; v < kRecordTypes; ++v)
    legendImages_[v]->setPixmap(LegendPixmap(v, v == paintType_));
}

}  // namespace config_ui
