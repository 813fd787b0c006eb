/*
 * Pairs a mouse press with its release through captured_, so that captureReleased follows only a
 * press this slider received.
 */
#include "player/position_slider.h"

#include <QMouseEvent>

namespace player {

CPositionSlider::CPositionSlider(QWidget* parent) : CSkinSlider(Qt::Horizontal, parent) {
  setTickPosition(QSlider::NoTicks);
}

void CPositionSlider::mousePressEvent(QMouseEvent* event) {
  CSkinSlider::mousePressEvent(event);
  captured_ = true;
}

void CPositionSlider::mouseReleaseEvent(QMouseEvent* event) {
  CSkinSlider::mouseReleaseEvent(event);
  if (!captured_) return;
  // Cleared before the signal, so receivers find the drag already over.
  captured_ = false;
  emit captureReleased();
}

}  // namespace player
