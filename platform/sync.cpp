#include "platform/sync.h"

#include <chrono>
#include <thread>

namespace platform {

Event::Event(bool manualReset, bool initialState)
    : manualReset_(manualReset), signalled_(initialState) {}

// Notifies under the lock: a waiter that wakes may destroy the event at
// once, so Set must be done with it before the waiter can run.
void Event::Set() {
  std::lock_guard lock(mutex_);
  signalled_ = true;
  if (manualReset_) {
    cv_.notify_all();
  } else {
    cv_.notify_one();
  }
}

void Event::Reset() {
  std::lock_guard lock(mutex_);
  signalled_ = false;
}

bool Event::Wait(DWORD timeoutMs) {
  std::unique_lock lock(mutex_);
  auto signalled = [this] { return signalled_; };
  if (timeoutMs == INFINITE) {
    cv_.wait(lock, signalled);
  } else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), signalled)) {
    return false;
  }
  if (!manualReset_) signalled_ = false;
  return true;
}

void Sleep(DWORD milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::uint64_t GetTickCount64() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace platform
