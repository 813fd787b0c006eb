/*
 * Replaces a file by writing the new content to a temporary file beside it and renaming that over
 * the target, so a reader opening the path finds the old content or the new, not a partial one.
 * The constructor opens the temporary file, Write appends to it and Commit puts it in place;
 * destruction without a Commit removes it. The first failure is kept in result_ and turns later
 * calls into no-ops, so a caller may look at Commit's result alone.
 */
#include "platform/file_replacement.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

// Unique per process and per call, so that two writers of one file never
// share a temporary file.
std::string TemporaryName(const std::string& path) {
  // Process 1234 gets "/a/b.1234-1.tmp", then "-2" and so on. Staying in the target's folder keeps
  // the rename within one directory.
  static std::atomic<unsigned> counter{0};
  return path + "." + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".tmp";
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The rename itself made durable. File systems that cannot sync a folder
// say EINVAL; there is nothing more to do on them.
int SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
  ::close(fd);
  return error;
}

}  // namespace

std::string ReplaceResult::Describe() const {
  const char* what = "";
  switch (outcome) {
    case ReplaceOutcome::kOk:
      return "replaced " + path;
    case ReplaceOutcome::kCannotCreate:
      what = "cannot create ";
      break;
    case ReplaceOutcome::kCannotWrite:
      what = "cannot write ";
      break;
    case ReplaceOutcome::kCannotSync:
      what = "cannot sync ";
      break;
    case ReplaceOutcome::kCannotRename:
      what = "cannot replace ";
      break;
  }
  return what + path + ": " + std::strerror(error);
}

// temporary_ is built from path_, so the class must declare path_ first: members are initialised
// in declaration order. O_EXCL refuses a name that already exists.
FileReplacement::FileReplacement(std::string hostPath, ReplaceOptions options)
    : path_(std::move(hostPath)), temporary_(TemporaryName(path_)), options_(options) {
  fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options_.mode);
  if (fd_ < 0) Fail(ReplaceOutcome::kCannotCreate, temporary_);
}

FileReplacement::~FileReplacement() {
  Discard();
}

bool FileReplacement::Write(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (result_.Ok() && size > 0) {
    const ssize_t n = ::write(fd_, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so one is supplied for Fail to record.
      if (n == 0) errno = ENOSPC;
      Fail(ReplaceOutcome::kCannotWrite, temporary_);
      break;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return result_.Ok();
}

ReplaceResult FileReplacement::Commit() {
  if (!result_.Ok()) return result_;
  const bool synced = options_.durability == Durability::kSynced;
  if (synced && ::fsync(fd_) != 0) {
    Fail(ReplaceOutcome::kCannotSync, temporary_);
    return result_;
  }
  const int fd = fd_;
  // Given up before the close, so that Discard cannot close the number again after a failure, when
  // it may already belong to another file.
  fd_ = -1;
  // A failed close can be a write the kernel deferred (NFS, quota).
  if (::close(fd) != 0) {
    Fail(ReplaceOutcome::kCannotWrite, temporary_);
    return result_;
  }
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    Fail(ReplaceOutcome::kCannotRename, path_);
    return result_;
  }
  // The temporary name is gone after the rename; clearing it leaves the destructor nothing to
  // unlink.
  temporary_.clear();
  if (synced) {
    if (const int error = SyncFolder(FolderOf(path_)); error != 0) {
      // The new content is already in place at this point; the failure says that the rename may
      // not survive a crash.
      result_ = {ReplaceOutcome::kCannotSync, error, FolderOf(path_)};
      return result_;
    }
  }
  result_.path = path_;
  return result_;
}

void FileReplacement::Fail(ReplaceOutcome outcome, const std::string& path) {
  // Must come before Discard, whose close and unlink can change errno and which clears temporary_,
  // the string that path often refers to.
  result_ = {outcome, errno, path};
  Discard();
}

void FileReplacement::Discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
}

ReplaceResult ReplaceFile(const std::string& hostPath, std::string_view content,
                          ReplaceOptions options) {
  FileReplacement replacement(hostPath, options);
  // The return value can be dropped because Commit returns a failure recorded here.
  replacement.Write(content);
  return replacement.Commit();
}

}  // namespace platform
