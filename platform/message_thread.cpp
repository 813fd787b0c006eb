#include "platform/message_thread.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/sync.h"

namespace platform {
namespace {

struct ThreadQueue {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<MSG> messages;
};

// Queues of the running message threads by id. Ids are never reused, so a
// post to a thread that has ended finds nothing.
struct QueueRegistry {
  std::mutex mutex;
  std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> queues;
  DWORD nextId = 1;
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

struct MessageThread::State {
  DWORD id = 0;
  std::shared_ptr<ThreadQueue> queue;
  Handler handler;
  std::mutex joinMutex;  // guards joining the thread
  std::thread thread;
  std::mutex mutex;  // guards ended
  std::condition_variable endedCv;
  bool ended = false;

  void JoinThread() {
    std::lock_guard lock(joinMutex);
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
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
    std::lock_guard lock(registry.mutex);
    auto it = registry.queues.find(threadId);
    if (it == registry.queues.end()) return FALSE;
    queue = it->second;
  }
  {
    std::lock_guard lock(queue->mutex);
    queue->messages.push_back(MSG{0, message, wParam, lParam});
  }
  queue->cv.notify_one();
  return TRUE;
}

BOOL GetMessage(MSG* msg) {
  ThreadQueue* queue = t_queue;
  if (queue == nullptr) return FALSE;
  std::unique_lock lock(queue->mutex);
  queue->cv.wait(lock, [queue] { return !queue->messages.empty(); });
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
  PostThreadMessage(state_->id, WM_QUIT, 0, 0);
  state_->JoinThread();
}

bool MessageThread::Start(Handler handler) {
  if (state_) return false;
  auto state = std::make_shared<State>();
  state->queue = std::make_shared<ThreadQueue>();
  state->handler = std::move(handler);
  {
    QueueRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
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
      std::lock_guard lock(registry.mutex);
      registry.queues.erase(state->id);
    }
    t_queue = nullptr;
    t_threadId = 0;
    std::lock_guard lock(state->mutex);
    state->ended = true;
    state->endedCv.notify_all();
  };
  try {
    std::lock_guard lock(state->joinMutex);
    state->thread = std::thread(run);
  } catch (const std::system_error&) {
    QueueRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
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
    std::unique_lock lock(state_->mutex);
    auto ended = [this] { return state_->ended; };
    if (timeoutMs == INFINITE) {
      state_->endedCv.wait(lock, ended);
    } else if (!state_->endedCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ended)) {
      return false;
    }
  }
  state_->JoinThread();
  return true;
}

}  // namespace platform
