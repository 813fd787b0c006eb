/*
 * Writes a piece under a partial name and gives it its real name only when its bytes are complete.
 * PrepareFolder makes the folders, Begin opens the partial file, Write adds bytes to file and hash
 * alike, and Finish syncs, closes, renames, syncs the folders and adds the manifest line, in that
 * order. A step of Finish that fails after the file was open deletes what has been written so far.
 * Folders made by PrepareFolder are remembered in unsynced_ until a Finish has dealt with them.
 */
#include "storage/piece_writer.h"

#include <cerrno>

#include "storage/day_manifest.h"

namespace storage {
namespace {

constexpr const char* kPartialSuffix = ".partial";
// 8 << 20 is 8388608 bytes, or 8 MiB.
constexpr std::uint64_t kWritebackBytes = 8 << 20;

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string WithoutSlash(const std::string& folder) {
  if (!folder.empty() && folder.back() == '\\') return folder.substr(0, folder.size() - 1);
  return folder;
}

// "D:\a\b\" gives "D:\a", "D:\a" gives "D:", and a path without a backslash gives the empty
// string; PrepareFolder's climb ends on the last two.
std::string ParentOf(const std::string& folder) {
  const std::string path = WithoutSlash(folder);
  const std::size_t slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string LastName(const std::string& folder) {
  const std::string path = WithoutSlash(folder);
  const std::size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsDriveRoot(const std::string& path) {
  return path.size() == 2 && path[1] == ':';
}

}  // namespace

const char* PieceEndName(PieceEnd end) {
  switch (end) {
    case PieceEnd::kLanded:
      return "landed";
    case PieceEnd::kNotOpen:
      return "not open";
    case PieceEnd::kSyncFailed:
      return "sync failed";
    case PieceEnd::kNameTaken:
      return "name taken";
    case PieceEnd::kRenameFailed:
      return "rename failed";
    case PieceEnd::kManifestFailed:
      return "manifest failed";
  }
  return "unknown";
}

// "a.mp4" becomes "~a.partial"; a name with another ending keeps it, so "a.txt" becomes
// "~a.txt.partial".
std::string PartialFileName(const std::string& fileName) {
  std::string stem = fileName;
  if (EndsWith(stem, ".mp4")) stem.resize(stem.size() - 4);
  return "~" + stem + kPartialSuffix;
}

bool IsPartialFileName(const std::string& name) {
  return IsWorkFileName(name) && EndsWith(name, kPartialSuffix);
}

bool PieceWriter::PrepareFolder(const std::string& directory) {
  const std::string target = WithoutSlash(directory);
  if (platform::DirectoryExists(target)) return true;
  std::vector<std::string> missing;
  for (std::string level = target; !level.empty() && !IsDriveRoot(level); level = ParentOf(level)) {
    if (platform::DirectoryExists(level)) break;
    // Inserting in front puts the shortest path first, so parents are made before their children:
    // with only "D:\a" present, "D:\a\b\c" gives "D:\a\b", then "D:\a\b\c".
    missing.insert(missing.begin(), level);
  }
  for (const std::string& level : missing) {
    // Another writer may have made it meanwhile; then it is that one's to sync.
    if (platform::CreateDirectory(level)) {
      unsynced_.push_back(level);
    } else if (!platform::DirectoryExists(level)) {
      return false;
    }
  }
  return true;
}

bool PieceWriter::Begin(const std::string& directory, const std::string& fileName) {
  // A piece still open from an earlier Begin is dropped with its partial file before the paths are
  // overwritten.
  Abandon();
  directory_ = directory;
  if (!directory_.empty() && directory_.back() != '\\') directory_ += '\\';
  fileName_ = fileName;
  path_ = directory_ + fileName;
  partialPath_ = directory_ + PartialFileName(fileName);
  bytes_ = 0;
  writebackFrom_ = 0;
  hash_.Reset();
  // The manifest lies one level up, in the server folder. It must exist before the first piece, as
  // QuickCheckServerDay does not judge a folder without one.
  if (!EnsureManifest(ParentOf(directory_), sync_)) return false;
  return file_.Open(partialPath_, platform::File::Mode::CreateNew);
}

bool PieceWriter::Write(const void* data, std::size_t size) {
  if (!file_.Write(data, size)) return false;
  // Follows a successful write only, so hash and count describe the same bytes.
  hash_.Update(data, size);
  bytes_ += size;
  // The disk writes while more bytes come in, instead of all at the sync.
  // Asked here, not from a thread of its own: in the data-path benchmark
  // that gained nothing beyond the noise and lost on a loaded machine.
  if (sync_ && bytes_ - writebackFrom_ >= kWritebackBytes) {
    file_.StartWriteback(writebackFrom_, bytes_ - writebackFrom_);
    writebackFrom_ = bytes_;
  }
  return true;
}

bool PieceWriter::SyncCreatedFolders() {
  // A folder's own entries first, then its entry in the parent, from the
  // deepest up to the drive's tree root.
  for (auto it = unsynced_.rbegin(); it != unsynced_.rend(); ++it) {
    if (!platform::SyncDirectory(*it) || !platform::SyncDirectory(ParentOf(*it))) return false;
  }
  // Reached only when every folder was synced; after a failure the list stays for the next Finish.
  unsynced_.clear();
  return true;
}

PieceEnd PieceWriter::Finish() {
  if (!file_.IsOpen()) return PieceEnd::kNotOpen;
  const bool synced = !sync_ || file_.SyncData();
  // Close comes first in the condition so that the file is closed even when the sync failed.
  if (!file_.Close() || !synced) {
    platform::DeleteFile(partialPath_);
    return PieceEnd::kSyncFailed;
  }
  if (!platform::MoveFile(partialPath_, path_)) {
    // The error is read before DeleteFile, which may set another one.
    const bool taken = platform::GetLastError() == EEXIST;
    platform::DeleteFile(partialPath_);
    return taken ? PieceEnd::kNameTaken : PieceEnd::kRenameFailed;
  }
  if (!sync_) {
    unsynced_.clear();
  } else if (!platform::SyncDirectory(directory_) || !SyncCreatedFolders()) {
    // The piece already has its final name here, so path_ is what must go, not partialPath_.
    platform::DeleteFile(path_);
    return PieceEnd::kSyncFailed;
  }
  sha256_ = hash_.FinishHex();
  ManifestEntry entry{LastName(directory_), fileName_, sha256_, bytes_};
  // The manifest line comes last, so it never names a piece that has not landed. If it cannot be
  // added, the piece is deleted, or it would stay behind as unlisted.
  if (!AppendManifestEntry(ParentOf(directory_), entry, sync_)) {
    platform::DeleteFile(path_);
    return PieceEnd::kManifestFailed;
  }
  return PieceEnd::kLanded;
}

void PieceWriter::Abandon() {
  // Makes a call after Finish or before the first Begin harmless: a landed piece is not touched.
  if (!file_.IsOpen()) return;
  file_.Close();
  platform::DeleteFile(partialPath_);
}

}  // namespace storage
