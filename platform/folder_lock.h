// One process per data folder: the host takes an exclusive lock on a file in
// its folder for as long as it runs, so that a second host on the same folder
// stops at once instead of writing the same database, log and drives. Other
// programs (recolta-ctl) only ask who holds it. Paths are host paths.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform {

// The lock file's name inside the folder.
inline constexpr const char* kFolderLockName = "recolta-host.lock";

enum class FolderLockOutcome {
  kTaken,     // ours until the FolderLock goes
  kHeld,      // another process holds it: holder
  kNoAccess,  // the lock file cannot be opened or locked: error
};

class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock();
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Takes the lock of folder without waiting.
  static FolderLock Take(const std::string& folder);

  FolderLockOutcome Outcome() const { return outcome_; }
  pid_t Holder() const { return holder_; }             // kHeld
  const std::string& Error() const { return error_; }  // kNoAccess

 private:
  int fd_ = -1;
  FolderLockOutcome outcome_ = FolderLockOutcome::kNoAccess;
  pid_t holder_ = 0;
  std::string error_;
};

// The process holding folder's lock; 0 when none does (or no lock file).
pid_t FolderLockHolder(const std::string& folder);

}  // namespace platform
