#include "platform/window_messages.h"

#include <chrono>
#include <unordered_map>

namespace platform {
namespace {

// One registry per process. PostMessage enqueues under its lock, so after
// UnregisterWindow returns a sink hears nothing more, and the messages of
// one sink keep the order in which the posts took the lock.
struct WindowRegistry {
  std::mutex mutex;
  std::unordered_map<HWND, MessageSink*> sinks;
  HWND nextHandle = 0x10000;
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
  std::lock_guard lock(registry.mutex);
  HWND hwnd = registry.nextHandle++;
  registry.sinks.emplace(hwnd, sink);
  return hwnd;
}

void UnregisterWindow(HWND hwnd) {
  WindowRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  registry.sinks.erase(hwnd);
}

bool IsWindow(HWND hwnd) {
  WindowRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  return registry.sinks.count(hwnd) != 0;
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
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
    std::lock_guard lock(mutex_);
    queue_.push_back(msg);
  }
  cv_.notify_one();
}

std::optional<MSG> QueueSink::Wait(DWORD timeoutMs) {
  std::unique_lock lock(mutex_);
  if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                    [this] { return !queue_.empty(); })) {
    return std::nullopt;
  }
  MSG msg = queue_.front();
  queue_.pop_front();
  return msg;
}

std::vector<MSG> QueueSink::TakeAll() {
  std::lock_guard lock(mutex_);
  std::vector<MSG> all(queue_.begin(), queue_.end());
  queue_.clear();
  return all;
}

}  // namespace platform
