// SHA-256 of a stream of blocks, computed on a thread of its own beside the
// one that hands the blocks in, so that a receive thread only copies each
// block instead of hashing it. Blocks are hashed in the order given; at most
// kPendingBytes wait at once (Update waits for room), in buffers that are
// reused from block to block.
//
// One caller at a time (the piece writer's lock around it).
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "platform/sync.h"
#include "storage/sha256.h"

namespace storage {

class Sha256Beside {
 public:
  static constexpr std::size_t kPendingBytes = 16 << 20;

  Sha256Beside();
  ~Sha256Beside();
  Sha256Beside(const Sha256Beside&) = delete;
  Sha256Beside& operator=(const Sha256Beside&) = delete;

  // Drops what was given since the last FinishHex or Reset.
  void Reset() EXCLUDES(mutex_);
  void Update(const void* data, std::size_t size) EXCLUDES(mutex_);
  // Waits until every block given is hashed; lower-case hex; resets.
  std::string FinishHex() EXCLUDES(mutex_);

 private:
  void Run() EXCLUDES(mutex_);
  void WaitIdle(platform::UniqueLock& lock) REQUIRES(mutex_);

  Sha256 hash_;  // only the hashing thread touches it between WaitIdle calls
  platform::Mutex mutex_;
  platform::ConditionVariable changed_;
  std::deque<std::vector<unsigned char>> queued_ GUARDED_BY(mutex_);
  std::vector<std::vector<unsigned char>> spare_ GUARDED_BY(mutex_);
  std::size_t pendingBytes_ GUARDED_BY(mutex_) = 0;  // queued or being hashed
  bool stop_ GUARDED_BY(mutex_) = false;
  std::thread thread_;  // started by the first Update
};

}  // namespace storage
