// Locks, condition variables, events and sleeping. The lock types carry the
// thread-safety annotations, so members marked GUARDED_BY one of them are
// checked by the compiler; take them with LockGuard or UniqueLock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/thread_annotations.h"
#include "platform/win_types.h"

namespace platform {

constexpr DWORD INFINITE = 0xFFFFFFFF;

// Recursive, as a Windows critical section. The analysis does not know that
// a holder may take it again: a nested LockGuard in one function is
// reported.
class CAPABILITY("mutex") CriticalSection {
 public:
  void Lock() ACQUIRE() { mutex_.lock(); }
  void Unlock() RELEASE() { mutex_.unlock(); }
  bool TryLock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  std::recursive_mutex mutex_;
};

// Not recursive.
class CAPABILITY("mutex") Mutex {
 public:
  void Lock() ACQUIRE() { mutex_.lock(); }
  void Unlock() RELEASE() { mutex_.unlock(); }
  bool TryLock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  friend class UniqueLock;
  std::mutex mutex_;
};

// Holds a Mutex or a CriticalSection for its scope.
template <class Lockable>
class SCOPED_CAPABILITY LockGuard {
 public:
  explicit LockGuard(Lockable& lock) ACQUIRE(lock) : lock_(lock) { lock_.Lock(); }
  ~LockGuard() RELEASE() { lock_.Unlock(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  Lockable& lock_;
};

// Holds a Mutex for its scope, may let it go and take it again, and is what a
// ConditionVariable waits with.
class SCOPED_CAPABILITY UniqueLock {
 public:
  explicit UniqueLock(Mutex& mutex) ACQUIRE(mutex) : lock_(mutex.mutex_) {}
  ~UniqueLock() RELEASE() {}
  UniqueLock(const UniqueLock&) = delete;
  UniqueLock& operator=(const UniqueLock&) = delete;

  void Unlock() RELEASE() { lock_.unlock(); }
  void Lock() ACQUIRE() { lock_.lock(); }

 private:
  friend class ConditionVariable;
  std::unique_lock<std::mutex> lock_;
};

// The waits hold the lock again when they return. A predicate that reads
// guarded members says so: [this]() REQUIRES(mutex_) { ... }.
class ConditionVariable {
 public:
  void NotifyOne() { cv_.notify_one(); }
  void NotifyAll() { cv_.notify_all(); }

  void Wait(UniqueLock& lock) { cv_.wait(lock.lock_); }
  template <class Predicate>
  void Wait(UniqueLock& lock, Predicate done) {
    cv_.wait(lock.lock_, done);
  }
  // False when the time ran out.
  template <class Rep, class Period>
  bool WaitFor(UniqueLock& lock, const std::chrono::duration<Rep, Period>& timeout) {
    return cv_.wait_for(lock.lock_, timeout) == std::cv_status::no_timeout;
  }
  // The predicate's value when the wait ends.
  template <class Rep, class Period, class Predicate>
  bool WaitFor(UniqueLock& lock, const std::chrono::duration<Rep, Period>& timeout,
               Predicate done) {
    return cv_.wait_for(lock.lock_, timeout, done);
  }
  template <class Clock, class Duration>
  void WaitUntil(UniqueLock& lock, const std::chrono::time_point<Clock, Duration>& deadline) {
    cv_.wait_until(lock.lock_, deadline);
  }
  template <class Clock, class Duration, class Predicate>
  bool WaitUntil(UniqueLock& lock, const std::chrono::time_point<Clock, Duration>& deadline,
                 Predicate done) {
    return cv_.wait_until(lock.lock_, deadline, done);
  }

 private:
  std::condition_variable cv_;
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
  Mutex mutex_;
  ConditionVariable cv_;
  const bool manualReset_;
  bool signalled_ GUARDED_BY(mutex_);
};

void Sleep(DWORD milliseconds);

// Milliseconds of a monotonic clock.
std::uint64_t GetTickCount64();

}  // namespace platform
