#include "ui_common/skin_slider.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace ui_common {

namespace {

QRgb ToRgb(program_folder::COLORREF color) {
  return qRgb(program_folder::GetRValue(color), program_folder::GetGValue(color),
              program_folder::GetBValue(color));
}

}  // namespace

CSkinSlider::CSkinSlider(QWidget* parent) : CSkinSlider(Qt::Horizontal, parent) {}

CSkinSlider::CSkinSlider(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent) {}

void CSkinSlider::SetBackgroundColor(program_folder::COLORREF color) {
  backgroundColor_ = color;
  update();
}

void CSkinSlider::SetMaskColor(program_folder::COLORREF color) {
  maskColor_ = color;
  update();
}

void CSkinSlider::EraseBackground(QPainter& dc) {
  dc.fillRect(QRect(QPoint(0, 0), size()), QColor::fromRgb(ToRgb(backgroundColor_)));
}

void CSkinSlider::CaptureParentBackground() {
  QWidget* parent = parentWidget();
  if (parent == nullptr || width() <= 0 || height() <= 0) return;
  QImage copy(size(), QImage::Format_RGB32);
  copy.fill(Qt::black);
  // The parent's own pixels only: the slider and its siblings are not part
  // of the background.
  parent->render(&copy, QPoint(0, 0), QRegion(geometry()), QWidget::DrawWindowBackground);
  backgroundCopy_ = copy;
}

// The channel's combination: the slider's pixels turned into a one-bit
// image (background colour 1, others 0), expanded again with the
// background colour for 1 and the mask colour for 0, and laid over the
// background copy with exclusive-or, and, exclusive-or. Per pixel that
// leaves the copy and-ed with the expanded colour.
void CSkinSlider::DrawChannelBackground(QImage& canvas) const {
  if (backgroundCopy_.isNull()) return;
  const QRgb background = ToRgb(backgroundColor_) & 0xFFFFFF;
  const QRgb mask = ToRgb(maskColor_) & 0xFFFFFF;
  const int w = std::min(canvas.width(), backgroundCopy_.width());
  const int h = std::min(canvas.height(), backgroundCopy_.height());
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(canvas.scanLine(y));
    const auto* copy = reinterpret_cast<const QRgb*>(backgroundCopy_.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      const QRgb image = (line[x] & 0xFFFFFF) == background ? background : mask;
      QRgb result = copy[x] & 0xFFFFFF;
      result ^= image;
      result &= image;
      result ^= image;
      line[x] = 0xFF000000 | result;
    }
  }
}

void CSkinSlider::paintEvent(QPaintEvent*) {
  QImage canvas(size(), QImage::Format_RGB32);
  {
    QPainter dc(&canvas);
    EraseBackground(dc);
  }
  if (backgroundCopy_.isNull()) CaptureParentBackground();
  DrawChannelBackground(canvas);
  {
    QPainter dc(&canvas);
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    if (tickPosition() != NoTicks) option.subControls |= QStyle::SC_SliderTickmarks;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &dc, this);
  }
  QPainter(this).drawImage(0, 0, canvas);
}

}  // namespace ui_common
