/*
 * Gives threads a message queue that others reach by number. Start registers a queue under a new
 * id and runs a loop that passes each message to the handler; PostThreadMessage finds the queue
 * through the registry, and GetMessage finds it through a thread-local pointer. WM_QUIT ends the
 * loop, which removes the queue from the registry before it reports the end to Join.
 */
#include "platform/message_thread.h"

#include <chrono>
#include <deque>
#include <thread>
#include <unordered_map>

#include "platform/sync.h"

namespace platform {
namespace {

struct ThreadQueue {
  Mutex mutex;
  ConditionVariable cv;
  std::deque<MSG> messages GUARDED_BY(mutex);
};

// Queues of the running message threads by id. Ids are never reused, so a
// post to a thread that has ended finds nothing.
struct QueueRegistry {
  Mutex mutex;
  std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> queues GUARDED_BY(mutex);
  // Starts at 1 because 0 stands for a thread without a queue.
  DWORD nextId GUARDED_BY(mutex) = 1;
};

// Never destroyed: threads may still use it while the process exits, and
// static objects may use it from their destructors.
QueueRegistry& Registry() {
  static auto* registry = new QueueRegistry;
  return *registry;
}

thread_local DWORD t_threadId = 0;
thread_local ThreadQueue* t_queue = nullptr;

}  // namespace

// Shared by the MessageThread and the running loop, so it outlives whichever of them goes first.
struct MessageThread::State {
  DWORD id = 0;
  std::shared_ptr<ThreadQueue> queue;
  Handler handler;
  Mutex joinMutex;
  std::thread thread GUARDED_BY(joinMutex);
  Mutex mutex;
  ConditionVariable endedCv;
  bool ended GUARDED_BY(mutex) = false;

  void JoinThread() {
    LockGuard lock(joinMutex);
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
      // A thread cannot join itself, which would happen when the handler destroys its own
      // MessageThread.
      thread.detach();  // the handler itself: the thread ends on its own
    } else {
      thread.join();
    }
  }
};

BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<ThreadQueue> queue;
  {
    QueueRegistry& registry = Registry();
    LockGuard lock(registry.mutex);
    auto it = registry.queues.find(threadId);
    if (it == registry.queues.end()) return FALSE;
    // The copied pointer keeps the queue alive if its thread ends before the push. TRUE therefore
    // means queued, not handled.
    queue = it->second;
  }
  {
    LockGuard lock(queue->mutex);
    queue->messages.push_back(MSG{0, message, wParam, lParam});
  }
  queue->cv.NotifyOne();
  return TRUE;
}

BOOL GetMessage(MSG* msg) {
  ThreadQueue* queue = t_queue;
  if (queue == nullptr) return FALSE;
  UniqueLock lock(queue->mutex);
  // The condition is tested before sleeping, so a message posted earlier is not missed.
  queue->cv.Wait(lock, [queue]() REQUIRES(queue->mutex) { return !queue->messages.empty(); });
  MSG next = queue->messages.front();
  queue->messages.pop_front();
  if (msg != nullptr) *msg = next;
  return next.message == WM_QUIT ? FALSE : TRUE;
}

DWORD GetCurrentMessageThreadId() {
  return t_threadId;
}

MessageThread::MessageThread() = default;

MessageThread::~MessageThread() {
  if (!state_) return;
  // WM_QUIT queues behind earlier messages, so the destructor waits until those are handled. If
  // the loop has already ended, the post finds no queue and only the join remains.
  PostThreadMessage(state_->id, WM_QUIT, 0, 0);
  state_->JoinThread();
}

bool MessageThread::Start(Handler handler) {
  // Also refuses after the thread has ended, since state_ is kept: an object starts at most one
  // thread.
  if (state_) return false;
  auto state = std::make_shared<State>();
  state->queue = std::make_shared<ThreadQueue>();
  state->handler = std::move(handler);
  {
    QueueRegistry& registry = Registry();
    LockGuard lock(registry.mutex);
    state->id = registry.nextId++;
    registry.queues.emplace(state->id, state->queue);
  }
  auto run = [state] {
    t_threadId = state->id;
    t_queue = state->queue.get();
    MSG msg;
    while (GetMessage(&msg)) {
      if (state->handler) state->handler(msg);
    }
    {
      QueueRegistry& registry = Registry();
      LockGuard lock(registry.mutex);
      // Comes before ended is set, so once Join returns true, posts to this id fail.
      registry.queues.erase(state->id);
    }
    t_queue = nullptr;
    t_threadId = 0;
    LockGuard lock(state->mutex);
    state->ended = true;
    state->endedCv.NotifyAll();
  };
  try {
    LockGuard lock(state->joinMutex);
    state->thread = std::thread(run);
  } catch (const std::system_error&) {
    QueueRegistry& registry = Registry();
    LockGuard lock(registry.mutex);
    // Without a thread to read it, the queue must not stay reachable by its id.
    registry.queues.erase(state->id);
    return false;
  }
  state_ = std::move(state);
  return true;
}

DWORD MessageThread::ThreadId() const {
  return state_ ? state_->id : 0;
}

bool MessageThread::Join(DWORD timeoutMs) {
  if (!state_) return true;
  {
    UniqueLock lock(state_->mutex);
    auto ended = [this]() REQUIRES(state_->mutex) { return state_->ended; };
    if (timeoutMs == INFINITE) {
      state_->endedCv.Wait(lock, ended);
    } else if (!state_->endedCv.WaitFor(lock, std::chrono::milliseconds(timeoutMs), ended)) {
      return false;
    }
  }
  state_->JoinThread();
  return true;
}

}  // namespace platform
