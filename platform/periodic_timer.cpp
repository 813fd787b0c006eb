#include "platform/periodic_timer.h"

#include <chrono>
#include <memory>
#include <thread>
#include <unordered_map>

#include "platform/sync.h"

namespace platform {
namespace {

struct Timer {
  std::chrono::milliseconds period{0};
  std::function<void()> callback;
  Mutex mutex;
  ConditionVariable cv;
  bool stopping GUARDED_BY(mutex) = false;
  std::thread thread;

  void Run() {
    using Clock = std::chrono::steady_clock;
    Clock::time_point next = Clock::now() + period;
    UniqueLock lock(mutex);
    while (true) {
      if (cv.WaitUntil(lock, next, [this]() REQUIRES(mutex) { return stopping; })) return;
      lock.Unlock();
      callback();
      lock.Lock();
      // A late callback does not bring a burst of catch-up calls.
      next += period;
      Clock::time_point now = Clock::now();
      if (next < now) next = now;
    }
  }
};

struct TimerRegistry {
  Mutex mutex;
  std::unordered_map<UINT, std::shared_ptr<Timer>> timers GUARDED_BY(mutex);
  UINT nextId GUARDED_BY(mutex) = 1;
};

// Never destroyed: threads may still use it while the process exits, and
// static objects may use it from their destructors.
TimerRegistry& Registry() {
  static auto* registry = new TimerRegistry;
  return *registry;
}

}  // namespace

UINT timeSetEvent(UINT periodMs, UINT /*resolution*/, std::function<void()> callback) {
  if (periodMs == 0 || !callback) return 0;
  auto timer = std::make_shared<Timer>();
  timer->period = std::chrono::milliseconds(periodMs);
  timer->callback = std::move(callback);
  TimerRegistry& registry = Registry();
  LockGuard lock(registry.mutex);
  if (registry.nextId == 0) return 0;  // every id has been used
  try {
    timer->thread = std::thread([timer] { timer->Run(); });
  } catch (const std::system_error&) {
    return 0;
  }
  UINT id = registry.nextId++;
  registry.timers.emplace(id, std::move(timer));
  return id;
}

void timeKillEvent(UINT timerId) {
  std::shared_ptr<Timer> timer;
  {
    TimerRegistry& registry = Registry();
    LockGuard lock(registry.mutex);
    auto it = registry.timers.find(timerId);
    if (it == registry.timers.end()) return;
    timer = std::move(it->second);
    registry.timers.erase(it);
  }
  {
    LockGuard lock(timer->mutex);
    timer->stopping = true;
  }
  timer->cv.NotifyAll();
  if (timer->thread.get_id() == std::this_thread::get_id()) {
    timer->thread.detach();  // killed from its own callback: ends after it
  } else {
    timer->thread.join();
  }
}

}  // namespace platform
