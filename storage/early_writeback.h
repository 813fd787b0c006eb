// A head start for a file's sync: a thread of its own asks the disk to write
// the bytes already in the file while more are written, so that the writing
// thread (the receive thread of a recorder) does not spend its time queueing
// pages for the disk, and the sync at the end waits for little. Nothing here
// makes a byte durable; that stays the owner's sync.
#pragma once

#include <cstdint>
#include <thread>

#include "platform/files.h"
#include "platform/sync.h"

namespace storage {

class EarlyWriteback {
 public:
  EarlyWriteback() = default;
  ~EarlyWriteback();
  EarlyWriteback(const EarlyWriteback&) = delete;
  EarlyWriteback& operator=(const EarlyWriteback&) = delete;

  // Follows file from its first byte until Stop; the thread starts with the
  // first file followed.
  void Follow(platform::File& file);
  // The file now holds that many bytes, all of which may go to the disk.
  void Written(std::uint64_t bytes);
  // Returns once the thread no longer touches the file, which may then be
  // closed; bytes not yet asked for are left to the owner's sync.
  void Stop();

 private:
  void Run();

  platform::Mutex mutex_;
  platform::ConditionVariable wake_;  // bytes to ask for, or quit
  platform::ConditionVariable idle_;  // a request ended
  platform::File* file_ GUARDED_BY(mutex_) = nullptr;
  std::uint64_t asked_ GUARDED_BY(mutex_) = 0;  // bytes before it were asked for
  std::uint64_t written_ GUARDED_BY(mutex_) = 0;
  bool busy_ GUARDED_BY(mutex_) = false;
  bool quit_ GUARDED_BY(mutex_) = false;
  std::thread thread_;
};

}  // namespace storage
