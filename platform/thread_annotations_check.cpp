// Compiled, not run, by the thread-annotation checks of the build: without a
// CHECK_* definition it must compile cleanly under -Wthread-safety -Werror;
// with one, the analysis must report that one broken rule.
#include "platform/sync.h"

namespace {

// Uses the lock wrappers in ways the analysis must accept: scoped guards, unlocking early, trying
// a lock and waiting on a condition. Each CHECK_* branch adds a Peek that breaks one rule.
class Account {
 public:
  void Deposit(int amount) EXCLUDES(mutex_) {
    platform::LockGuard lock(mutex_);
    AddLocked(amount);
  }
  int Balance() EXCLUDES(mutex_) {
    platform::UniqueLock lock(mutex_);
    const int balance = balance_;
    lock.Unlock();
    lock.Lock();
    // Reads the member again after the relock, so the analysis must see that Lock restored the
    // capability; the factor 0 leaves the result unchanged.
    return balance + balance_ * 0;
  }
  void Audit() EXCLUDES(section_) {
    platform::LockGuard lock(section_);
    ++audits_;
  }
  bool TryAudit() EXCLUDES(section_) {
    if (!section_.TryLock()) return false;
    // Guarded access is accepted here because a failed TryLock has already returned.
    ++audits_;
    section_.Unlock();
    return true;
  }
  void Wait() EXCLUDES(mutex_) {
    platform::UniqueLock lock(mutex_);
    changed_.Wait(lock, [this]() REQUIRES(mutex_) { return balance_ > 0; });
  }

#if defined(CHECK_UNLOCKED_READ)
  int Peek() {
    return balance_;
  }
#elif defined(CHECK_READ_AFTER_SCOPE)
  int Peek() EXCLUDES(mutex_) {
    { platform::LockGuard lock(mutex_); }
    return balance_;
  }
#elif defined(CHECK_READ_AFTER_UNLOCK)
  int Peek() EXCLUDES(mutex_) {
    platform::UniqueLock lock(mutex_);
    lock.Unlock();
    return balance_;
  }
#elif defined(CHECK_MISSING_REQUIRES)
  void Peek() {
    AddLocked(1);
  }
#elif defined(CHECK_CALL_WHILE_HELD)
  void Peek() EXCLUDES(mutex_) {
    platform::LockGuard lock(mutex_);
    // Deposit excludes mutex_, which this function holds; Mutex is not recursive, so the call
    // would take it twice.
    Deposit(1);
  }
#elif defined(CHECK_SECTION_UNLOCKED)
  void Peek() {
    ++audits_;
  }
#endif

 private:
  void AddLocked(int amount) REQUIRES(mutex_) {
    balance_ += amount;
    changed_.NotifyAll();
  }

  platform::Mutex mutex_;
  platform::ConditionVariable changed_;
  int balance_ GUARDED_BY(mutex_) = 0;
  platform::CriticalSection section_;
  int audits_ GUARDED_BY(section_) = 0;
};

}  // namespace

int main() {
  Account account;
  account.Deposit(1);
  account.Audit();
  account.TryAudit();
  // Returns without waiting for another thread, since the deposit above made the balance 1.
  account.Wait();
  return account.Balance() == 1 ? 0 : 1;
}
