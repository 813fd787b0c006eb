// A thread that owns a message queue: PostThreadMessage, GetMessage and
// WM_QUIT as on Windows.
#pragma once

#include <functional>
#include <memory>

#include "platform/win_types.h"
#include "platform/window_messages.h"

namespace platform {

// Appends to the queue of the thread with that id; FALSE when no such
// message thread exists (any more).
BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);

// On a message thread: waits for the next message of its queue. Returns
// FALSE for WM_QUIT, TRUE otherwise.
BOOL GetMessage(MSG* msg);

// Id of the calling thread's message queue, 0 when it has none.
DWORD GetCurrentMessageThreadId();

class MessageThread {
 public:
  // The handler runs on the new thread for every message except WM_QUIT,
  // which ends the loop.
  using Handler = std::function<void(const MSG&)>;

  MessageThread();
  ~MessageThread();  // posts WM_QUIT if still running and joins
  MessageThread(const MessageThread&) = delete;
  MessageThread& operator=(const MessageThread&) = delete;

  // Starts the thread; its queue exists when this returns, so messages
  // posted right away are not lost. false if the thread cannot be created.
  bool Start(Handler handler);
  DWORD ThreadId() const;
  // Waits up to timeoutMs for the thread to end; true when it has ended
  // (or never started).
  bool Join(DWORD timeoutMs);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace platform
