/*
 * Hands copied blocks through a queue to one hashing thread. pendingBytes_ ties both sides
 * together: Update raises it, Run lowers it only after hashing, and Reset and FinishHex wait for
 * zero before they touch the digest. One condition variable serves all these waits.
 */
#include "storage/sha256_beside.h"

#include <cstring>
#include <utility>

namespace storage {

Sha256Beside::Sha256Beside() = default;

Sha256Beside::~Sha256Beside() {
  {
    platform::LockGuard lock(mutex_);
    stop_ = true;
  }
  changed_.NotifyAll();
  // Run leaves only once the queue is empty, so blocks still waiting are hashed before the join
  // returns.
  if (thread_.joinable()) thread_.join();
}

void Sha256Beside::WaitIdle(platform::UniqueLock& lock) {
  changed_.Wait(lock, [this]() REQUIRES(mutex_) { return pendingBytes_ == 0; });
}

void Sha256Beside::Reset() {
  platform::UniqueLock lock(mutex_);
  WaitIdle(lock);
  hash_.Reset();
}

void Sha256Beside::Update(const void* data, std::size_t size) {
  if (size == 0) return;
  // Started with the first block: most writers of a server's lanes idle.
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  std::vector<unsigned char> block;
  {
    platform::UniqueLock lock(mutex_);
    // A block larger than the bound still goes, alone.
    changed_.Wait(lock, [&]() REQUIRES(mutex_) {
      // With 15 MiB pending, a block of 2 MiB waits, since 17 exceeds the bound of 16.
      return pendingBytes_ == 0 || pendingBytes_ + size <= kPendingBytes;
    });
    if (!spare_.empty()) {
      block = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  // Copied outside the lock, so the hashing thread need not wait for it.
  block.resize(size);
  std::memcpy(block.data(), data, size);
  {
    platform::LockGuard lock(mutex_);
    pendingBytes_ += size;
    queued_.push_back(std::move(block));
  }
  changed_.NotifyAll();
}

std::string Sha256Beside::FinishHex() {
  platform::UniqueLock lock(mutex_);
  WaitIdle(lock);
  return hash_.FinishHex();
}

void Sha256Beside::Run() {
  platform::UniqueLock lock(mutex_);
  for (;;) {
    changed_.Wait(lock, [this]() REQUIRES(mutex_) { return stop_ || !queued_.empty(); });
    if (queued_.empty()) return;
    std::vector<unsigned char> block = std::move(queued_.front());
    queued_.pop_front();
    lock.Unlock();
    // Hashing without the lock is possible because this block still counts as pending, which keeps
    // WaitIdle from returning.
    hash_.Update(block.data(), block.size());
    lock.Lock();
    pendingBytes_ -= block.size();
    spare_.push_back(std::move(block));
    changed_.NotifyAll();
  }
}

}  // namespace storage
