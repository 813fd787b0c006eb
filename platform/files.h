// Files and directories addressed by Windows-form paths (see paths.h).
//
// Windows refuses to delete a file that is open for writing; Linux does not.
// This layer keeps the Windows rule inside the process: DeleteFile on a file
// that a File object holds open for writing fails, and so does
// RemoveDirectory on a folder holding one, until the file is closed
// (GetLastError() == EBUSY). The file is known by device and inode, so
// every spelling of its path is refused.
//
// Folders are created 0750 and files 0640 whatever the umask (the group is
// the installer's choice). No open follows a link in the last component.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

bool CreateDirectory(std::string_view path);  // one level, 0750; false if it exists
bool RemoveDirectory(std::string_view path);  // empty folders only
bool DeleteFile(std::string_view path);
// Renames a file or folder. As on Windows, fails when the target exists or
// the file is open for writing.
bool MoveFile(std::string_view from, std::string_view to);
// Renames a file over another of that name, in one step: a reader sees the
// old file or the new one, never neither.
bool ReplaceFile(std::string_view from, std::string_view to);
bool FileExists(std::string_view path);  // a regular file
bool DirectoryExists(std::string_view path);
bool PathExists(std::string_view path);  // file or folder
// Makes a folder's entries (files created, renamed or removed in it) survive
// a power cut.
bool SyncDirectory(std::string_view path);

struct DirEntry {
  std::string name;
  bool isDirectory;
  std::uint64_t size;
};

// Entries of a folder in the file system's order, without "." and "..". A
// link is not a directory, whatever it points at. Names holding a backslash
// are left out: a Windows-form path cannot name them, it would read them as
// several levels. Empty when the folder cannot be read.
std::vector<DirEntry> ListDirectory(std::string_view path);

// A folder held open, whose entries are reached by their real names relative
// to it: no path is formed or parsed again below it and no link is followed,
// so a name holding a backslash, or a folder swapped for a link meanwhile,
// leads nowhere else. Deleting follows the rule above about files being
// written.
class Directory {
 public:
  Directory() = default;
  ~Directory();
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  Directory(Directory&& other) noexcept;
  Directory& operator=(Directory&& other) noexcept;

  // A folder by its path; the path itself may pass through links (a drive's
  // root is where the drive map says).
  bool Open(std::string_view path);
  // The subfolder of parent with exactly this name; fails on a link or a
  // file (ELOOP, ENOTDIR).
  bool Open(const Directory& parent, std::string_view name);
  bool IsOpen() const { return fd_ >= 0; }

  // Every entry but "." and "..", backslashes and all; links as links.
  std::vector<DirEntry> List() const;
  // An entry of exactly this name, of any kind; a link is not followed.
  bool Contains(std::string_view name) const;
  // A subfolder, 0750.
  bool CreateDirectory(std::string_view name);
  // A file, or a link itself; never a folder.
  bool DeleteFile(std::string_view name);
  // An empty subfolder; not a link.
  bool RemoveDirectory(std::string_view name);

 private:
  int fd_ = -1;
};

// errno of the last failed operation of this layer on this thread.
int GetLastError();

class File {
 public:
  enum class Mode {
    Read,       // existing file, read only
    ReadWrite,  // existing file
    Create,     // create or truncate, read and write
    CreateNew,  // create, read and write; fails when the name exists
  };

  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  bool Open(std::string_view path, Mode mode);
  bool IsOpen() const { return fd_ >= 0; }
  // Bytes read, 0 at end of file, -1 on error.
  std::int64_t Read(void* buffer, std::size_t size);
  // Writes all bytes or fails.
  bool Write(const void* data, std::size_t size);
  enum class Origin { Begin, Current, End };
  // New position, or -1.
  std::int64_t Seek(std::int64_t offset, Origin origin);
  bool Truncate(std::uint64_t size);
  // The file's bytes and size on the disk, not only in the cache.
  bool SyncData();
  // Starts writing a range to the disk without waiting for it, so that a
  // later SyncData has less left to do.
  bool StartWriteback(std::uint64_t offset, std::uint64_t length);
  std::int64_t Size() const;
  bool Close();  // true when the file was open and closed cleanly

 private:
  int fd_ = -1;
  bool writable_ = false;
};

}  // namespace platform
