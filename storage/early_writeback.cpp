/*
 * A worker thread hands the bytes between asked_ and written_ to StartWriteback, while the writing
 * thread merely raises written_ and wakes it. mutex_ guards this state but is released during the
 * request, so Written does not wait for the disk. busy_ marks that time, and Stop waits for it to
 * end before the owner may close the file.
 */
#include "storage/early_writeback.h"

namespace storage {

EarlyWriteback::~EarlyWriteback() {
  {
    platform::LockGuard lock(mutex_);
    quit_ = true;
  }
  wake_.NotifyOne();
  if (thread_.joinable()) thread_.join();
}

void EarlyWriteback::Follow(platform::File& file) {
  // Ends a request still running on the previous file before the counters return to 0.
  Stop();
  platform::LockGuard lock(mutex_);
  file_ = &file;
  asked_ = 0;
  written_ = 0;
  if (!thread_.joinable()) thread_ = std::thread(&EarlyWriteback::Run, this);
}

void EarlyWriteback::Written(std::uint64_t bytes) {
  {
    platform::LockGuard lock(mutex_);
    if (file_ == nullptr || bytes <= written_) return;
    written_ = bytes;
  }
  wake_.NotifyOne();
}

void EarlyWriteback::Stop() {
  platform::UniqueLock lock(mutex_);
  file_ = nullptr;
  idle_.Wait(lock, [this]() REQUIRES(mutex_) { return !busy_; });
}

void EarlyWriteback::Run() {
  platform::UniqueLock lock(mutex_);
  for (;;) {
    wake_.Wait(lock, [this]() REQUIRES(mutex_) {
      return quit_ || (file_ != nullptr && written_ > asked_);
    });
    if (quit_) return;
    platform::File* file = file_;
    const std::uint64_t from = asked_;
    const std::uint64_t to = written_;
    busy_ = true;
    lock.Unlock();
    // A refusal (a file system without it) only loses the head start.
    file->StartWriteback(from, to - from);
    lock.Lock();
    busy_ = false;
    // Stop may have cleared file_ during the request; asked_ then stays, and Follow resets it.
    if (file_ == file) asked_ = to;
    idle_.NotifyAll();
  }
}

}  // namespace storage
