// The Qt side of the platform's window handles. A QtWindowSink registers a
// widget in the process-wide window registry: messages posted to its handle
// from any thread arrive, in posting order, as Qt posted events on the
// thread that created the sink (the user-interface thread) and are handed to
// the handler there.
//
// Declare the sink as the last member of the widget that owns it, so it is
// destroyed (unregistered, pending messages dropped) before anything its
// handler uses. After that, posting to the handle returns FALSE. Do not
// destroy the window from inside its own handler: use deleteLater().
#pragma once

#include <functional>
#include <memory>

#include "platform/window_messages.h"

class QObject;
class QWidget;

namespace ui_common {

class QtWindowSink : public platform::MessageSink {
 public:
  using Handler = std::function<void(const platform::MSG&)>;

  // widget is the window the handle stands for (WidgetFromHandle finds it);
  // it may be null for a sink without a window.
  QtWindowSink(QWidget* widget, Handler handler);
  ~QtWindowSink() override;
  QtWindowSink(const QtWindowSink&) = delete;
  QtWindowSink& operator=(const QtWindowSink&) = delete;

  platform::HWND Handle() const { return hwnd_; }

  // Registry side: posts a Qt event, never blocks on delivery.
  void Enqueue(const platform::MSG& msg) override;

 private:
  class Receiver;
  std::unique_ptr<Receiver> receiver_;
  platform::HWND hwnd_ = 0;
};

// The widget of a handle registered by a QtWindowSink on this process, or
// nullptr (also for handles of other sinks). For the user-interface thread.
QWidget* WidgetFromHandle(platform::HWND hwnd);

}  // namespace ui_common
