#include "player/position_slider.h"

#include <QMouseEvent>

namespace player {

CPositionSlider::CPositionSlider(QWidget* parent) : CSkinSlider(Qt::Horizontal, parent) {
  setTickPosition(QSlider::NoTicks);
}

void CPositionSlider::mousePressEvent(QMouseEvent* event) {
  CSkinSlider::mousePressEvent(event);
  m_captured = true;
}

void CPositionSlider::mouseReleaseEvent(QMouseEvent* event) {
  CSkinSlider::mouseReleaseEvent(event);
  if (!m_captured) return;
  m_captured = false;
  emit captureReleased();
}

}  // namespace player
