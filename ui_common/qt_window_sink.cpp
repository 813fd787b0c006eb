#include "ui_common/qt_window_sink.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>

#include "platform/sync.h"

namespace ui_common {

namespace {

// Tells the receiver that messages wait in its queue.
const QEvent::Type kMessagesWaitingEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

struct WidgetRegistry {
  platform::Mutex mutex;
  std::map<platform::HWND, QPointer<QWidget>> widgets GUARDED_BY(mutex);
};

WidgetRegistry& Widgets() {
  static WidgetRegistry registry;
  return registry;
}

}  // namespace

// Lives on the thread that made the sink. Messages wait in a queue of its
// own; one Qt event wakes it while any are waiting, and each wake delivers
// the messages that were there when it began, so input and painting still
// get their turn under a flood of posts. Pending wakes die with it.
class QtWindowSink::Receiver : public QObject {
 public:
  explicit Receiver(Handler handler) : handler_(std::move(handler)) {}
  ~Receiver() override { *alive_ = false; }

  void Add(const platform::MSG& msg) {
    platform::LockGuard lock(mutex_);
    queue_.push_back(msg);
    if (!wakePending_) {
      wakePending_ = true;
      // Posted under the lock, so the wake's owner sees the message.
      QCoreApplication::postEvent(this, new QEvent(kMessagesWaitingEvent));
    }
  }

  bool event(QEvent* event) override {
    std::size_t batch = 0;
    {
      platform::LockGuard lock(mutex_);
      if (event->type() != kMessagesWaitingEvent)
        batch = SIZE_MAX;
      else
        batch = queue_.size();
    }
    if (batch == SIZE_MAX) return QObject::event(event);

    const std::shared_ptr<bool> alive = alive_;
    for (std::size_t i = 0; i < batch; ++i) {
      platform::MSG msg;
      {
        platform::LockGuard lock(mutex_);
        msg = queue_.front();
        queue_.pop_front();
      }
      // Unlocked: the handler may post to this very window.
      if (handler_) handler_(msg);
      if (!*alive) return true;
    }
    platform::LockGuard lock(mutex_);
    if (queue_.empty()) {
      wakePending_ = false;
    } else {
      QCoreApplication::postEvent(this, new QEvent(kMessagesWaitingEvent));
    }
    return true;
  }

 private:
  Handler handler_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  platform::Mutex mutex_;
  std::deque<platform::MSG> queue_ GUARDED_BY(mutex_);
  bool wakePending_ GUARDED_BY(mutex_) = false;
};

QtWindowSink::QtWindowSink(QWidget* widget, Handler handler)
    : receiver_(std::make_unique<Receiver>(std::move(handler))) {
  hwnd_ = platform::RegisterWindow(this);
  if (widget != nullptr) {
    platform::LockGuard lock(Widgets().mutex);
    Widgets().widgets[hwnd_] = widget;
  }
}

QtWindowSink::~QtWindowSink() {
  // No Enqueue runs once this returns, so the receiver can go.
  platform::UnregisterWindow(hwnd_);
  {
    platform::LockGuard lock(Widgets().mutex);
    Widgets().widgets.erase(hwnd_);
  }
  receiver_.reset();
}

void QtWindowSink::Enqueue(const platform::MSG& msg) {
  receiver_->Add(msg);
}

QWidget* WidgetFromHandle(platform::HWND hwnd) {
  platform::LockGuard lock(Widgets().mutex);
  const auto it = Widgets().widgets.find(hwnd);
  return it == Widgets().widgets.end() ? nullptr : it->second.data();
}

}  // namespace ui_common
