// A file replaced whole: the new content is written under a temporary name
// beside it and renamed over it, so that a reader sees the old file or the
// new one, never a part of either. Whatever fails, the temporary file is
// removed and the old file stays as it was.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

enum class Durability {
  kCached,  // renamed only: after a power cut the file may be old, new or empty
  kSynced,  // the data synced before the rename and the folder after it
};

struct ReplaceOptions {
  Durability durability = Durability::kSynced;
  mode_t mode = 0666;  // for a file made new, less the umask
};

enum class ReplaceOutcome {
  kOk,
  kCannotCreate,  // no temporary file: folder missing or not writable
  kCannotWrite,   // full disk, quota, input error
  kCannotSync,    // the data did not reach the disk; with kSynced only
  kCannotRename,
};

struct ReplaceResult {
  ReplaceOutcome outcome = ReplaceOutcome::kOk;
  int error = 0;     // errno of the failed call
  std::string path;  // the file it failed on

  bool Ok() const { return outcome == ReplaceOutcome::kOk; }
  // One line for a person: "cannot write /x/SysPara.ini.123-1.tmp: No space left on device".
  std::string Describe() const;
};

// The replacement under way; content is appended with Write and takes the
// file's place with Commit. Destroyed uncommitted, it removes its temporary
// file.
class FileReplacement {
 public:
  explicit FileReplacement(std::string hostPath, ReplaceOptions options = {});
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // False once anything failed; later writes do nothing.
  bool Write(const void* data, std::size_t size);
  bool Write(std::string_view text) { return Write(text.data(), text.size()); }
  // Renames the written content over the file; the first failure if any.
  ReplaceResult Commit();

 private:
  void Fail(ReplaceOutcome outcome, const std::string& path);
  void Discard();

  std::string path_;
  std::string temporary_;
  ReplaceOptions options_;
  int fd_ = -1;
  ReplaceResult result_;
};

// The whole content at once.
ReplaceResult ReplaceFile(const std::string& hostPath, std::string_view content,
                          ReplaceOptions options = {});

}  // namespace platform
