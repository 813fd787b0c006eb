// The display control (1009): a black framed rectangle whose window handle
// the player library draws into. Frames arrive on the library's thread
// through the platform frame sink and are painted on the UI thread.
#pragma once

#include <QFrame>
#include <QImage>
#include <QString>
#include <memory>

#include "platform/frame_sink.h"
#include "platform/sync.h"
#include "ui_common/qt_window_sink.h"

namespace player {

class CDisplayWnd : public QFrame, public platform::FrameSink {
 public:
  explicit CDisplayWnd(QWidget* parent = nullptr);
  ~CDisplayWnd() override;

  platform::HWND Handle() const { return sink_->Handle(); }

  // From the player library's thread.
  void DrawFrame(const platform::VideoFrame& frame) override;

  // Back to black, once the library has stopped drawing; the message goes
  // too.
  void Clear();
  // A short text shown in the black area until the next Clear, instead of
  // a picture (UI thread).
  void ShowMessage(const QString& text);
  const QString& Message() const { return message_; }

  // The last frame drawn and how many have arrived.
  QImage CurrentFrame() const;
  int FramesDrawn() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  mutable platform::Mutex mutex_;
  QImage frame_ GUARDED_BY(mutex_);
  int framesDrawn_ GUARDED_BY(mutex_) = 0;
  QString message_;
  std::unique_ptr<ui_common::QtWindowSink> sink_;  // last: unregistered first
};

}  // namespace player
