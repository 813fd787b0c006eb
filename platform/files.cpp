/*
 * Turns each Windows-form path into a host path with MapPath, makes the system call and, when it
 * fails, keeps errno in a per-thread variable for GetLastError. One registry for the process lists
 * the files open for writing by device and inode: File::Open adds an entry and File::Close takes
 * it out. Deleting, renaming and removing folders look there first, under the same mutex that
 * covers their system call, and refuse with EBUSY. Directory does the same work relative to an
 * open descriptor, with single entry names in place of paths.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <utility>

#include "platform/paths.h"
#include "platform/sync.h"

namespace platform {
namespace {

// Success does not reset it, so it has meaning only right after a call that failed.
thread_local int t_lastError = 0;

// Records the error and returns false, so a caller can do both in one return. The error comes in
// as a value: a cleanup call such as close may change errno, so callers that clean up first save
// it before.
bool Fail(int error) {
  t_lastError = error;
  return false;
}

// A file system object: device and inode.
using FileId = std::pair<dev_t, ino_t>;

struct OpenForWriting {
  FileId file;
  FileId folder;
};

// Files held open for writing by File objects of this process, by fd.
// Opening for writing, deleting and removing a folder all hold the lock, so
// a file is never deleted between its open and its registration.
struct WriteRegistry {
  Mutex mutex;
  // Keyed by fd and not by file, because one file can be open several times: each open has its own
  // entry, and the file counts as held until the last of them is erased.
  std::map<int, OpenForWriting> byFd GUARDED_BY(mutex);

  bool HoldsFile(FileId id) const REQUIRES(mutex) {
    for (const auto& [fd, entry] : byFd) {
      if (entry.file == id) return true;
    }
    return false;
  }
  bool HoldsFileIn(FileId folder) const REQUIRES(mutex) {
    for (const auto& [fd, entry] : byFd) {
      if (entry.folder == folder) return true;
    }
    return false;
  }
};

// Never destroyed: threads may still use it while the process exits, and
// static objects may use it from their destructors.
WriteRegistry& Registry() {
  static auto* registry = new WriteRegistry;
  return *registry;
}

// The folder part of a path, with trailing slashes ignored: "/a/b/" gives "/a", "/a" gives "/",
// "a" gives "." and "//" gives "/".
std::string ParentOf(const std::string& hostPath) {
  std::size_t slash = hostPath.find_last_not_of('/');
  if (slash == std::string::npos) return "/";
  slash = hostPath.rfind('/', slash);
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : hostPath.substr(0, slash);
}

// Follows links, so it describes what a link points at; the deleting and renaming code uses lstat
// to see the link itself.
bool StatOf(const std::string& hostPath, struct stat* st) {
  if (stat(hostPath.c_str(), st) == 0) return true;
  t_lastError = errno;
  return false;
}

constexpr mode_t kFolderMode = 0750;
constexpr mode_t kFileMode = 0640;

// The umask may have taken more than asked; the mode is set as it is meant to
// be. A folder replaced by a link meanwhile is left alone.
void ForceFolderMode(int parentFd, const char* name) {
  // O_NOFOLLOW makes the open fail on a link, and fchmod then acts on the folder opened, whatever
  // the name has come to mean. Failure is not reported: the folder exists by then.
  int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  fchmod(fd, kFolderMode);
  close(fd);
}

// One level below an opened folder: not empty, not "." or "..", no '/'.
bool IsEntryName(std::string_view name) {
  // A '/' or ".." would let the *at calls leave the opened folder. A backslash is allowed, being
  // an ordinary character in a Linux name.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// Reads dir to its end and closes it. Types are those of the entries
// themselves: a link is never taken for what it points at.
std::vector<DirEntry> ReadEntries(DIR* dir, bool windowsNamesOnly) {
  std::vector<DirEntry> entries;
  const int dirFd = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (windowsNamesOnly && name.find('\\') != std::string::npos) continue;
    struct stat st;
    if (fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      entries.push_back({name, S_ISDIR(st.st_mode), static_cast<std::uint64_t>(st.st_size)});
    } else {
      // The entry could not be examined, for instance because it was removed after readdir
      // returned it. It stays in the list with size 0 and the type readdir gave; a file system
      // that gives no type makes it a non-directory.
      entries.push_back({name, entry->d_type == DT_DIR, 0});
    }
  }
  closedir(dir);
  return entries;
}

}  // namespace

int GetLastError() {
  return t_lastError;
}

bool CreateDirectory(std::string_view path) {
  const std::string hostPath = MapPath(path);
  if (mkdir(hostPath.c_str(), kFolderMode) != 0) return Fail(errno);
  // With a umask of 077, mkdir alone would leave 0700; this brings it back to 0750.
  ForceFolderMode(AT_FDCWD, hostPath.c_str());
  return true;
}

bool RemoveDirectory(std::string_view path) {
  std::string hostPath = MapPath(path);
  WriteRegistry& registry = Registry();
  LockGuard lock(registry.mutex);
  struct stat st;
  if (!StatOf(hostPath, &st)) return false;
  // Asked before rmdir, which would report a folder with a file in it as not empty; this way the
  // caller learns that the file is in use. The lock is kept through rmdir so that no file is
  // opened for writing there in between.
  if (registry.HoldsFileIn({st.st_dev, st.st_ino})) return Fail(EBUSY);
  if (rmdir(hostPath.c_str()) == 0) return true;
  return Fail(errno);
}

bool DeleteFile(std::string_view path) {
  std::string hostPath = MapPath(path);
  WriteRegistry& registry = Registry();
  LockGuard lock(registry.mutex);
  struct stat st;
  // lstat looks at the link itself, so a link can be deleted even while the file it points at is
  // being written.
  if (lstat(hostPath.c_str(), &st) != 0) return Fail(errno);
  if (S_ISDIR(st.st_mode)) return Fail(EISDIR);
  if (registry.HoldsFile({st.st_dev, st.st_ino})) return Fail(EBUSY);
  if (unlink(hostPath.c_str()) == 0) return true;
  return Fail(errno);
}

namespace {

// A rename refused, as on Windows, while the file is open for writing.
bool Rename(std::string_view from, std::string_view to, bool replace) {
  std::string hostFrom = MapPath(from);
  std::string hostTo = MapPath(to);
  WriteRegistry& registry = Registry();
  LockGuard lock(registry.mutex);
  struct stat st;
  if (lstat(hostFrom.c_str(), &st) != 0) return Fail(errno);
  // Replacing is for regular files only: a folder or a link as the source gives EISDIR. A plain
  // move takes any kind.
  if (replace && !S_ISREG(st.st_mode)) return Fail(EISDIR);
  if (registry.HoldsFile({st.st_dev, st.st_ino})) return Fail(EBUSY);
  // RENAME_NOREPLACE has the kernel test for the target and rename in one step, giving EEXIST if
  // it is there. A separate test beforehand would leave a gap in which the target could appear.
  const unsigned flags = replace ? 0 : RENAME_NOREPLACE;
  if (renameat2(AT_FDCWD, hostFrom.c_str(), AT_FDCWD, hostTo.c_str(), flags) == 0) return true;
  return Fail(errno);
}

}  // namespace

bool MoveFile(std::string_view from, std::string_view to) {
  return Rename(from, to, false);
}

bool ReplaceFile(std::string_view from, std::string_view to) {
  return Rename(from, to, true);
}

bool FileExists(std::string_view path) {
  struct stat st;
  // A link to a regular file counts. When the path exists but is of another kind, the result is
  // false and the last error keeps its earlier value.
  return StatOf(MapPath(path), &st) && S_ISREG(st.st_mode);
}

bool DirectoryExists(std::string_view path) {
  struct stat st;
  return StatOf(MapPath(path), &st) && S_ISDIR(st.st_mode);
}

bool PathExists(std::string_view path) {
  struct stat st;
  return StatOf(MapPath(path), &st);
}

bool SyncDirectory(std::string_view path) {
  int fd = open(MapPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  const bool synced = fsync(fd) == 0;
  // Saved before close, which may overwrite errno.
  const int error = errno;
  close(fd);
  return synced || Fail(error);
}

std::vector<DirEntry> ListDirectory(std::string_view path) {
  DIR* dir = opendir(MapPath(path).c_str());
  if (dir == nullptr) {
    t_lastError = errno;
    // An empty folder gives the same result as one that cannot be opened.
    return {};
  }
  return ReadEntries(dir, true);
}

Directory::~Directory() {
  if (fd_ >= 0) close(fd_);
}

// The source is left with -1, so its destructor closes nothing.
Directory::Directory(Directory&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Directory& Directory::operator=(Directory&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

bool Directory::Open(std::string_view path) {
  // Opened before the old descriptor is let go, so a failed Open leaves this object on the folder
  // it had.
  int fd = open(MapPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  *this = Directory();
  fd_ = fd;
  return true;
}

bool Directory::Open(const Directory& parent, std::string_view name) {
  if (parent.fd_ < 0) return Fail(EBADF);
  if (!IsEntryName(name)) return Fail(EINVAL);
  const std::string entry(name);
  // parent may be this same object: its descriptor is closed only after openat has used it, so a
  // walk can step down with one Directory.
  int fd = openat(parent.fd_, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  *this = Directory();
  fd_ = fd;
  return true;
}

std::vector<DirEntry> Directory::List() const {
  if (fd_ < 0) {
    t_lastError = EBADF;
    return {};
  }
  // A description of its own, so the listing starts at the first entry.
  int fd = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // On success the stream owns fd, and closedir in ReadEntries closes both. On failure fd is still
  // ours and is closed below, after errno has been kept.
  DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
  if (dir == nullptr) {
    t_lastError = errno;
    if (fd >= 0) close(fd);
    return {};
  }
  return ReadEntries(dir, false);
}

bool Directory::Contains(std::string_view name) const {
  if (fd_ < 0) return Fail(EBADF);
  if (!IsEntryName(name)) return Fail(EINVAL);
  struct stat st;
  // A missing entry is false with ENOENT, the same return as for a bad name or a closed folder;
  // only the last error tells them apart.
  if (fstatat(fd_, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
  return Fail(errno);
}

bool Directory::CreateDirectory(std::string_view name) {
  if (fd_ < 0) return Fail(EBADF);
  if (!IsEntryName(name)) return Fail(EINVAL);
  const std::string entry(name);
  if (mkdirat(fd_, entry.c_str(), kFolderMode) != 0) return Fail(errno);
  ForceFolderMode(fd_, entry.c_str());
  return true;
}

bool Directory::DeleteFile(std::string_view name) {
  if (fd_ < 0) return Fail(EBADF);
  if (!IsEntryName(name)) return Fail(EINVAL);
  const std::string entry(name);
  WriteRegistry& registry = Registry();
  LockGuard lock(registry.mutex);
  struct stat st;
  if (fstatat(fd_, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Fail(errno);
  if (S_ISDIR(st.st_mode)) return Fail(EISDIR);
  // The identity comes from the entry looked up under the lock, so a hard link under another name
  // is refused too.
  if (registry.HoldsFile({st.st_dev, st.st_ino})) return Fail(EBUSY);
  if (unlinkat(fd_, entry.c_str(), 0) == 0) return true;
  return Fail(errno);
}

bool Directory::RemoveDirectory(std::string_view name) {
  if (fd_ < 0) return Fail(EBADF);
  if (!IsEntryName(name)) return Fail(EINVAL);
  const std::string entry(name);
  WriteRegistry& registry = Registry();
  LockGuard lock(registry.mutex);
  struct stat st;
  if (fstatat(fd_, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Fail(errno);
  // The lookup does not follow links, so a link to a folder ends here with ENOTDIR.
  if (!S_ISDIR(st.st_mode)) return Fail(ENOTDIR);
  if (registry.HoldsFileIn({st.st_dev, st.st_ino})) return Fail(EBUSY);
  if (unlinkat(fd_, entry.c_str(), AT_REMOVEDIR) == 0) return true;
  return Fail(errno);
}

File::~File() {
  Close();
}

// The descriptor number does not change in a move, so the registry entry keyed by it stays right
// and needs no update.
File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), writable_(std::exchange(other.writable_, false)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // Closes through Close and not close(), so that the file given up also leaves the registry.
    Close();
    fd_ = std::exchange(other.fd_, -1);
    writable_ = std::exchange(other.writable_, false);
  }
  return *this;
}

bool File::Open(std::string_view path, Mode mode) {
  // Close takes the registry mutex for a writable file, so it must come before the lock below. It
  // also means that a failed Open leaves the object closed.
  Close();
  std::string hostPath = MapPath(path);
  if (mode == Mode::Read) {
    // Reading takes no lock and makes no entry: a file open only for reading can still be deleted
    // or renamed.
    int fd = open(hostPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Fail(errno);
    struct stat st;
    // Linux lets a folder be opened read-only, so it has to be turned away here; the writing modes
    // get EISDIR from open itself.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      close(fd);
      return Fail(EISDIR);
    }
    fd_ = fd;
    writable_ = false;
    return true;
  }
  // ReadWrite adds no O_CREAT and fails with ENOENT on a missing file; O_EXCL makes CreateNew fail
  // with EEXIST on an existing one.
  int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
  if (mode == Mode::Create) flags |= O_CREAT | O_TRUNC;
  if (mode == Mode::CreateNew) flags |= O_CREAT | O_EXCL;
  WriteRegistry& registry = Registry();
  LockGuard lock(registry.mutex);
  int fd = open(hostPath.c_str(), flags, kFileMode);
  if (fd < 0) return Fail(errno);
  // A file it replaces takes the mode too; one of another owner keeps its own.
  if (mode != Mode::ReadWrite) fchmod(fd, kFileMode);
  struct stat fileStat;
  struct stat folderStat;
  // Without both identities the file could not be registered, so it is not handed out. The file's
  // comes from the descriptor, the folder's from the path.
  if (fstat(fd, &fileStat) != 0 || !StatOf(ParentOf(hostPath), &folderStat)) {
    int error = errno;
    close(fd);
    return Fail(error);
  }
  registry.byFd[fd] = {{fileStat.st_dev, fileStat.st_ino}, {folderStat.st_dev, folderStat.st_ino}};
  fd_ = fd;
  writable_ = true;
  return true;
}

std::int64_t File::Read(void* buffer, std::size_t size) {
  if (fd_ < 0) {
    t_lastError = EBADF;
    return -1;
  }
  ssize_t n;
  do {
    // May return fewer bytes than asked for before the end of the file; only a read interrupted by
    // a signal is repeated.
    n = read(fd_, buffer, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) t_lastError = errno;
  return n;
}

bool File::Write(const void* data, std::size_t size) {
  if (fd_ < 0) return Fail(EBADF);
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    // write may take only part: of 10 bytes it may accept 6, and the loop goes on with the other
    // 4. When a later round fails, the bytes already accepted stay in the file. A size of 0
    // succeeds without a call.
    ssize_t n = write(fd_, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::int64_t File::Seek(std::int64_t offset, Origin origin) {
  if (fd_ < 0) {
    t_lastError = EBADF;
    return -1;
  }
  const int whence = origin == Origin::Begin     ? SEEK_SET
                     : origin == Origin::Current ? SEEK_CUR
                                                 : SEEK_END;
  off_t position = lseek(fd_, static_cast<off_t>(offset), whence);
  if (position < 0) t_lastError = errno;
  return position;
}

bool File::Truncate(std::uint64_t size) {
  if (fd_ < 0) return Fail(EBADF);
  // A larger size extends the file with zeros. The file position does not move, so a later Write
  // goes on from where it was.
  if (ftruncate(fd_, static_cast<off_t>(size)) == 0) return true;
  return Fail(errno);
}

bool File::SyncData() {
  if (fd_ < 0) return Fail(EBADF);
  // fdatasync also writes the metadata needed to read the data back, such as a new size. The
  // file's name in its folder is separate and needs SyncDirectory.
  if (fdatasync(fd_) == 0) return true;
  return Fail(errno);
}

bool File::StartWriteback(std::uint64_t offset, std::uint64_t length) {
  if (fd_ < 0) return Fail(EBADF);
  // Only queues the dirty pages and gives no promise about a power cut. A length of 0 means up to
  // the end of the file.
  if (sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(length),
                      SYNC_FILE_RANGE_WRITE) == 0)
    return true;
  return Fail(errno);
}

std::int64_t File::Size() const {
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) {
    // On a closed object no system call has run, so errno says nothing and EBADF is given instead.
    t_lastError = fd_ < 0 ? EBADF : errno;
    return -1;
  }
  return st.st_size;
}

bool File::Close() {
  // Closing twice, or closing a file never opened, returns false and leaves the last error alone.
  if (fd_ < 0) return false;
  // Cleared before the result is known: Linux frees the number even when close reports an error,
  // so a second try could close another thread's file.
  int fd = std::exchange(fd_, -1);
  if (writable_) {
    // Out of the registry before the fd number can be reused.
    WriteRegistry& registry = Registry();
    LockGuard lock(registry.mutex);
    registry.byFd.erase(fd);
  }
  int result = close(fd);
  writable_ = false;
  if (result != 0) return Fail(errno);
  return true;
}

}  // namespace platform
