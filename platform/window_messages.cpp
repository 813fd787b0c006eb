#include "platform/window_messages.h"

#include <chrono>
#include <unordered_map>

#include "platform/sync.h"

namespace platform {
namespace {

// One registry per process. PostMessage enqueues under its lock, so after
// UnregisterWindow returns a sink hears nothing more, and the messages of
// one sink keep the order in which the posts took the lock.
struct WindowRegistry {
  Mutex mutex;
  std::unordered_map<HWND, MessageSink*> sinks GUARDED_BY(mutex);
  HWND nextHandle GUARDED_BY(mutex) = 0x10000;
};

// Never destroyed: threads may still use it while the process exits, and
// static objects may use it from their destructors.
WindowRegistry& Registry() {
  static auto* registry = new WindowRegistry;
  return *registry;
}

}  // namespace

HWND RegisterWindow(MessageSink* sink) {
  if (sink == nullptr) return 0;
  WindowRegistry& registry = Registry();
  LockGuard lock(registry.mutex);
  HWND hwnd = registry.nextHandle++;
  registry.sinks.emplace(hwnd, sink);
  return hwnd;
}

void UnregisterWindow(HWND hwnd) {
  WindowRegistry& registry = Registry();
  LockGuard lock(registry.mutex);
  registry.sinks.erase(hwnd);
}

bool IsWindow(HWND hwnd) {
  WindowRegistry& registry = Registry();
  LockGuard lock(registry.mutex);
  return registry.sinks.count(hwnd) != 0;
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowRegistry& registry = Registry();
  LockGuard lock(registry.mutex);
  auto it = registry.sinks.find(hwnd);
  if (it == registry.sinks.end()) return FALSE;
  it->second->Enqueue(MSG{hwnd, message, wParam, lParam});
  return TRUE;
}

QueueSink::QueueSink() : hwnd_(RegisterWindow(this)) {}

QueueSink::~QueueSink() {
  UnregisterWindow(hwnd_);
}

void QueueSink::Enqueue(const MSG& msg) {
  {
    LockGuard lock(mutex_);
    queue_.push_back(msg);
  }
  cv_.NotifyOne();
}

std::optional<MSG> QueueSink::Wait(DWORD timeoutMs) {
  UniqueLock lock(mutex_);
  if (!cv_.WaitFor(lock, std::chrono::milliseconds(timeoutMs),
                   [this]() REQUIRES(mutex_) { return !queue_.empty(); })) {
    return std::nullopt;
  }
  MSG msg = queue_.front();
  queue_.pop_front();
  return msg;
}

std::vector<MSG> QueueSink::TakeAll() {
  LockGuard lock(mutex_);
  std::vector<MSG> all(queue_.begin(), queue_.end());
  queue_.clear();
  return all;
}

}  // namespace platform
