// A horizontal slider whose channel shows the parent window's pixels from
// under it, captured once at the first paint and kept for the life of the
// control (moving the window later does not refresh them). The rest of the
// background is filled with the background colour; the groove and the thumb
// are the style's. Everything else is QSlider's.
#pragma once

#include <QImage>
#include <QSlider>

#include "ui_common/ini_resources.h"

namespace ui_common {

class CSkinSlider : public QSlider {
  Q_OBJECT

 public:
  explicit CSkinSlider(QWidget* parent = nullptr);
  explicit CSkinSlider(Qt::Orientation orientation, QWidget* parent = nullptr);

  void SetBackgroundColor(COLORREF color);
  void SetMaskColor(COLORREF color);
  COLORREF BackgroundColor() const { return m_backgroundColor; }
  COLORREF MaskColor() const { return m_maskColor; }

  // Whether the parent's pixels have been captured yet.
  bool HasBackgroundCopy() const { return !m_backgroundCopy.isNull(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void EraseBackground(QPainter& dc);
  void CaptureParentBackground();
  void DrawChannelBackground(QImage& canvas) const;

  COLORREF m_backgroundColor = 0;
  COLORREF m_maskColor = 0;
  QImage m_backgroundCopy;
};

}  // namespace ui_common
