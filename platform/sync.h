// Locks, events and sleeping.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/win_types.h"

namespace platform {

constexpr DWORD INFINITE = 0xFFFFFFFF;

// Recursive, as a Windows critical section.
class CriticalSection {
 public:
  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }
  bool TryLock() { return mutex_.try_lock(); }
  // BasicLockable, so std::lock_guard works.
  void lock() { Lock(); }
  void unlock() { Unlock(); }

 private:
  std::recursive_mutex mutex_;
};

class Event {
 public:
  Event(bool manualReset, bool initialState);
  void Set();
  void Reset();
  // true when signalled within timeoutMs (INFINITE waits for ever). An
  // auto-reset event is reset by the wait that sees it.
  bool Wait(DWORD timeoutMs);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool manualReset_;
  bool signalled_;
};

void Sleep(DWORD milliseconds);

// Milliseconds of a monotonic clock.
std::uint64_t GetTickCount64();

}  // namespace platform
