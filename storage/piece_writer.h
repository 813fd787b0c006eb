// The life of one piece on disk, from its first byte to the moment it may be
// called saved:
//   PrepareFolder  creates the missing levels of its folder;
//   Begin          opens "~<stem>.partial" there;
//   Write          appends bytes, hashing them as they go (on a thread
//                  beside the caller's, sha256_beside.h);
//   Finish         syncs the bytes, renames the partial to the piece's name
//                  without replacing anything, syncs that folder and every
//                  folder created since the last Finish, and appends the
//                  piece to its day's manifest durably (day_manifest.h);
//   Abandon        closes and removes the partial.
// Only after Finish returns kLanded does the piece exist for anyone else.
// A power cut before leaves at most a partial or a piece missing from the
// manifest, which the checks of piece_check.h find.
//
// One writer serves one thread at a time (the caller's lock around Write).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "storage/sha256_beside.h"

namespace storage {

enum class PieceEnd {
  kLanded,
  kNotOpen,         // no Begin, or it failed
  kSyncFailed,      // the bytes could not be made durable
  kNameTaken,       // a file of the piece's name appeared meanwhile
  kRenameFailed,    // any other refusal of the rename
  kManifestFailed,  // the piece was taken back off its name
};

const char* PieceEndName(PieceEnd end);

// "~<start>-<end>-<type>.partial" for "<start>-<end>-<type>.mp4": a work
// name, which Revue never lists.
std::string PartialFileName(const std::string& fileName);
bool IsPartialFileName(const std::string& name);

class PieceWriter {
 public:
  // Without sync nothing is forced to the disk (for measuring its cost only).
  explicit PieceWriter(bool sync = true) : sync_(sync) {}

  // directory as the storage manager gives it, "<root>\<tree>\<day>\<server>\<channel>\".
  bool PrepareFolder(const std::string& directory);
  bool Begin(const std::string& directory, const std::string& fileName);
  bool IsOpen() const { return file_.IsOpen(); }
  bool Write(const void* data, std::size_t size);
  std::uint64_t BytesWritten() const { return bytes_; }
  PieceEnd Finish();
  void Abandon();

  // Of the piece last landed.
  const std::string& Sha256Hex() const { return sha256_; }
  const std::string& Path() const { return path_; }
  const std::string& PartialPath() const { return partialPath_; }

 private:
  bool SyncCreatedFolders();

  bool sync_;
  platform::File file_;
  // Hashed beside the writing thread; final before the piece lands.
  Sha256Beside hash_;
  std::uint64_t bytes_ = 0;
  std::uint64_t writebackFrom_ = 0;  // bytes before it are on their way to the disk
  std::string directory_;
  std::string fileName_;
  std::string path_;
  std::string partialPath_;
  std::string sha256_;
  // Folders made by PrepareFolder whose entry in their parent is not yet
  // known to be on the disk, deepest last.
  std::vector<std::string> unsynced_;
};

}  // namespace storage
