#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// Holds an open file to 0640 and refuses what is not a regular file.
bool CheckOpened(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return false;
  }
  const mode_t mode = st.st_mode & 07777;
  if ((mode & ~kPrivateFileMode) != 0 && st.st_uid == geteuid())
    fchmod(fd, mode & kPrivateFileMode);
  return true;
}

}  // namespace

int OpenPrivateFile(const std::string& hostPath, bool truncate) {
  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW;
  int fd = open(hostPath.c_str(), flags | O_CREAT | O_EXCL, kPrivateFileMode);
  if (fd >= 0) {
    // The umask narrowed the mode at creation; this sets it exactly.
    fchmod(fd, kPrivateFileMode);
    return fd;
  }
  if (errno != EEXIST) return -1;
  // Non-blocking, so that a FIFO in its place cannot hold the open.
  fd = open(hostPath.c_str(), flags | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  if (!CheckOpened(fd)) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (truncate && ftruncate(fd, 0) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

bool RestrictPrivateFile(const std::string& hostPath) {
  const int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  // Only a link is refused here; a file we may not read is SQLite's affair.
  if (fd < 0) return errno != ELOOP;
  const bool ok = CheckOpened(fd);
  close(fd);
  return ok;
}

}  // namespace platform
