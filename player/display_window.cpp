/*
 * Takes decoded pictures from the player library's thread and paints them on the UI thread.
 * DrawFrame copies each picture into frame_ under mutex_ and queues a repaint; paintEvent takes
 * the image back out through CurrentFrame and scales it to the widget. The message text is shared
 * with no other thread and has no lock, so it may be touched on the UI thread only.
 */
#include "player/display_window.h"

#include <QPaintEvent>
#include <QPainter>
#include <cstring>

#include "platform/sync.h"

namespace player {

CDisplayWnd::CDisplayWnd(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  black.setColor(QPalette::WindowText, Qt::gray);
  setPalette(black);
  setAutoFillBackground(true);
  sink_ = std::make_unique<ui_common::QtWindowSink>(this, [](const platform::MSG&) {});
  // Ties the window handle to this object, so that frames for the handle reach DrawFrame.
  platform::RegisterFrameSink(sink_->Handle(), this);
}

CDisplayWnd::~CDisplayWnd() {
  // Done in the destructor body, while the mutex and image that DrawFrame uses still exist.
  platform::UnregisterFrameSink(sink_->Handle());
}

void CDisplayWnd::DrawFrame(const platform::VideoFrame& frame) {
  if (frame.width <= 0 || frame.height <= 0 || frame.pixels == nullptr) return;
  QImage copy(frame.width, frame.height, QImage::Format_RGB32);
  const std::size_t rowBytes = static_cast<std::size_t>(frame.width) * 4;
  for (int row = 0; row < frame.height; ++row) {
    // Rows are copied one by one because the source stride may differ from width * 4.
    std::memcpy(copy.scanLine(row), frame.pixels + static_cast<std::ptrdiff_t>(row) * frame.stride,
                rowBytes);
  }
  {
    // Only the swap is locked; the slow copying is already done, so painting is hardly held up.
    platform::LockGuard lock(mutex_);
    frame_ = std::move(copy);
    ++framesDrawn_;
  }
  // Dropped by Qt if the window is gone before it is delivered.
  QMetaObject::invokeMethod(
      this, [this] { update(); }, Qt::QueuedConnection);
}

void CDisplayWnd::Clear() {
  {
    platform::LockGuard lock(mutex_);
    // The frame count is kept; only the picture goes.
    frame_ = QImage();
  }
  message_.clear();
  update();
}

void CDisplayWnd::ShowMessage(const QString& text) {
  message_ = text;
  update();
}

QImage CDisplayWnd::CurrentFrame() const {
  platform::LockGuard lock(mutex_);
  return frame_;
}

int CDisplayWnd::FramesDrawn() const {
  platform::LockGuard lock(mutex_);
  return framesDrawn_;
}

void CDisplayWnd::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  const QImage frame = CurrentFrame();
  if (frame.isNull()) {
    // The message shows only while there is no picture.
    if (message_.isEmpty()) return;
    QPainter painter(this);
    painter.setPen(Qt::white);
    painter.drawText(contentsRect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                     message_);
    return;
  }
  // Fit the picture inside the frame, keeping its shape.
  const QRect area = contentsRect();
  // A 1920x1080 picture in a 400x300 area becomes 400x225 and starts 37 pixels down.
  const QSize size = frame.size().scaled(area.size(), Qt::KeepAspectRatio);
  const QRect target(area.x() + (area.width() - size.width()) / 2,
                     area.y() + (area.height() - size.height()) / 2, size.width(), size.height());
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, frame);
}

}  // namespace player
