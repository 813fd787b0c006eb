#include "ui_common/qt_window_sink.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <map>
#include <mutex>

namespace ui_common {

namespace {

// One event type for every posted window message.
const QEvent::Type kPostedMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class PostedMessageEvent : public QEvent {
 public:
  explicit PostedMessageEvent(const platform::MSG& msg) : QEvent(kPostedMessageEvent), msg(msg) {}
  platform::MSG msg;
};

struct WidgetRegistry {
  std::mutex mutex;
  std::map<platform::HWND, QPointer<QWidget>> widgets;
};

WidgetRegistry& Widgets() {
  static WidgetRegistry registry;
  return registry;
}

}  // namespace

// Lives on the thread that made the sink; Qt delivers the posted events to
// it there, and drops the ones still pending when it is deleted.
class QtWindowSink::Receiver : public QObject {
 public:
  explicit Receiver(Handler handler) : handler_(std::move(handler)) {}

  bool event(QEvent* event) override {
    if (event->type() != kPostedMessageEvent) return QObject::event(event);
    if (handler_) handler_(static_cast<PostedMessageEvent*>(event)->msg);
    return true;
  }

 private:
  Handler handler_;
};

QtWindowSink::QtWindowSink(QWidget* widget, Handler handler)
    : receiver_(std::make_unique<Receiver>(std::move(handler))), widget_(widget) {
  hwnd_ = platform::RegisterWindow(this);
  if (widget_ != nullptr) {
    std::lock_guard lock(Widgets().mutex);
    Widgets().widgets[hwnd_] = widget_;
  }
}

QtWindowSink::~QtWindowSink() {
  // No Enqueue runs once this returns, so the receiver can go.
  platform::UnregisterWindow(hwnd_);
  {
    std::lock_guard lock(Widgets().mutex);
    Widgets().widgets.erase(hwnd_);
  }
  receiver_.reset();
}

void QtWindowSink::Enqueue(const platform::MSG& msg) {
  QCoreApplication::postEvent(receiver_.get(), new PostedMessageEvent(msg));
}

QWidget* WidgetFromHandle(platform::HWND hwnd) {
  std::lock_guard lock(Widgets().mutex);
  const auto it = Widgets().widgets.find(hwnd);
  return it == Widgets().widgets.end() ? nullptr : it->second.data();
}

}  // namespace ui_common
