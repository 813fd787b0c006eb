// A horizontal slider whose channel shows the parent window's pixels from
// under it, captured once at the first paint and kept for the life of the
// control (moving the window later does not refresh them). The rest of the
// background is filled with the background colour; the groove and the thumb
// are the style's. Everything else is QSlider's.
#pragma once

#include <QImage>
#include <QSlider>

#include "program_folder/ini_resources.h"

namespace ui_common {

class CSkinSlider : public QSlider {
  Q_OBJECT

 public:
  explicit CSkinSlider(QWidget* parent = nullptr);
  explicit CSkinSlider(Qt::Orientation orientation, QWidget* parent = nullptr);

  void SetBackgroundColor(program_folder::COLORREF color);
  void SetMaskColor(program_folder::COLORREF color);
  program_folder::COLORREF BackgroundColor() const { return backgroundColor_; }

  // Whether the parent's pixels have been captured yet.
  bool HasBackgroundCopy() const { return !backgroundCopy_.isNull(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void EraseBackground(QPainter& dc);
  void CaptureParentBackground();
  void DrawChannelBackground(QImage& canvas) const;

  program_folder::COLORREF backgroundColor_ = 0;
  program_folder::COLORREF maskColor_ = 0;
  QImage backgroundCopy_;
};

}  // namespace ui_common
