// Window handles and posted messages.
//
// An HWND names a message sink in a process-wide registry. PostMessage hands
// the message to the sink at once (without blocking), and the sink delivers
// it later on its own thread, in posting order. Posting to a handle that no
// longer exists returns FALSE and delivers nothing.
#pragma once

#include <deque>
#include <optional>
#include <vector>

#include "platform/sync.h"
#include "platform/win_types.h"

namespace platform {

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // Called under the registry lock from any thread: must only queue the
  // message for delivery on the sink's own thread, never block or call back
  // into the registry.
  virtual void Enqueue(const MSG& msg) = 0;
};

// Registers a sink; the handle is never reused within the process.
HWND RegisterWindow(MessageSink* sink);
// After this returns, the sink receives no further Enqueue calls.
void UnregisterWindow(HWND hwnd);
bool IsWindow(HWND hwnd);

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// A sink for tests and non-UI code: messages wait in a queue that the owner
// pumps itself. Registers on construction, unregisters on destruction.
class QueueSink : public MessageSink {
 public:
  QueueSink();
  ~QueueSink() override;
  QueueSink(const QueueSink&) = delete;
  QueueSink& operator=(const QueueSink&) = delete;

  HWND Handle() const { return hwnd_; }
  void Enqueue(const MSG& msg) override;

  // Next message, waiting up to timeoutMs; nullopt on time-out.
  std::optional<MSG> Wait(DWORD timeoutMs);
  // Everything queued now, in order.
  std::vector<MSG> TakeAll();

 private:
  Mutex mutex_;
  ConditionVariable cv_;
  std::deque<MSG> queue_ GUARDED_BY(mutex_);
  HWND hwnd_;
};

}  // namespace platform
