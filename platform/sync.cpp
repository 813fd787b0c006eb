#include "platform/sync.h"

#include <chrono>
#include <thread>

namespace platform {

Event::Event(bool manualReset, bool initialState)
    : manualReset_(manualReset), signalled_(initialState) {}

// Notifies under the lock: a waiter that wakes may destroy the event at
// once, so Set must be done with it before the waiter can run.
void Event::Set() {
  LockGuard lock(mutex_);
  signalled_ = true;
  if (manualReset_) {
    cv_.NotifyAll();
  } else {
    cv_.NotifyOne();
  }
}

void Event::Reset() {
  LockGuard lock(mutex_);
  signalled_ = false;
}

bool Event::Wait(DWORD timeoutMs) {
  UniqueLock lock(mutex_);
  auto signalled = [this]() REQUIRES(mutex_) { return signalled_; };
  if (timeoutMs == INFINITE) {
    cv_.Wait(lock, signalled);
  } else if (!cv_.WaitFor(lock, std::chrono::milliseconds(timeoutMs), signalled)) {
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
