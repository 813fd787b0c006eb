// The position slider (1011): a skinned slider that reports when it lets
// the mouse go, at the end of a drag or of a click on it. Keyboard movement
// reports nothing.
#pragma once

#include "ui_common/skin_slider.h"

namespace player {

class CPositionSlider : public ui_common::CSkinSlider {
  Q_OBJECT

 public:
  explicit CPositionSlider(QWidget* parent = nullptr);

 signals:
  void captureReleased();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool captured_ = false;
};

}  // namespace player
