/*
 * Admits one process per folder through an fcntl write lock on a file inside it. Take opens the
 * file, tries the lock without waiting and, if it gets it, keeps the descriptor in the returned
 * object, whose destructor closes it and so releases the lock. The kernel also drops the lock when
 * the process ends, so a file left behind does not block the next start. FolderLockHolder only
 * asks the kernel who has it.
 */
#include "platform/folder_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/private_file.h"

namespace platform {

namespace {

std::string LockPath(const std::string& folder) {
  return folder + "/" + kFolderLockName;
}

// Start and length stay 0, and a length of 0 reaches to the end of the file however it grows, so
// an empty file can be locked as well.
struct flock WholeFile(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return lock;
}

// The holder of a write lock that conflicts with ours, 0 for none.
pid_t ConflictingHolder(int fd) {
  struct flock probe = WholeFile(F_WRLCK);
  // F_GETLK overwrites probe with the lock in the way, or sets its type to F_UNLCK when there is
  // none.
  if (fcntl(fd, F_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return 0;
  return probe.l_pid;
}

}  // namespace

FolderLock::~FolderLock() {
  if (fd_ >= 0) close(fd_);
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      outcome_(other.outcome_),
      holder_(other.holder_),
      error_(std::move(other.error_)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    outcome_ = other.outcome_;
    holder_ = other.holder_;
    error_ = std::move(other.error_);
  }
  return *this;
}

FolderLock FolderLock::Take(const std::string& folder) {
  FolderLock result;
  const std::string path = LockPath(folder);
  const int fd = OpenPrivateFile(path, false);
  if (fd < 0) {
    result.error_ = path + ": " + std::strerror(errno);
    return result;
  }
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  struct flock lock = WholeFile(F_WRLCK);
  if (fcntl(fd, F_SETLK, &lock) != 0) {
    const int error = errno;
    // POSIX allows either code for a lock held by another process. The holder may go before it is
    // asked for, so kHeld can come with a holder of 0.
    if (error == EACCES || error == EAGAIN) {
      result.outcome_ = FolderLockOutcome::kHeld;
      result.holder_ = ConflictingHolder(fd);
    } else {
      result.error_ = path + ": " + std::strerror(error);
    }
    close(fd);
    return result;
  }
  // The pid in the file is for a person looking; the lock itself decides.
  const std::string pid = std::to_string(getpid()) + "\n";
  // Emptied only once the lock is ours, so a refused process never wipes the holder's note, and no
  // digits of a longer pid remain.
  if (ftruncate(fd, 0) == 0) {
    const ssize_t written = write(fd, pid.data(), pid.size());
    (void)written;  // a lock without its note still does its job
  }
  result.fd_ = fd;
  result.outcome_ = FolderLockOutcome::kTaken;
  return result;
}

pid_t FolderLockHolder(const std::string& folder) {
  // Without O_CREAT, so asking leaves no lock file behind.
  const int fd = open(LockPath(folder).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  struct flock probe = WholeFile(F_WRLCK);
  pid_t holder = 0;
  if (fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) holder = probe.l_pid;
  close(fd);
  return holder;
}

}  // namespace platform
