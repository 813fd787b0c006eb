// Checks of the pieces in one server's folder of a backup day against its
// manifest (day_manifest.h). The quick check reads only the folders and the
// manifest, for the engine before it relies on what is on disk; the full one
// also hashes every listed piece, for `recolta-ctl verify`.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "storage/day_manifest.h"

namespace storage {

enum class PieceFault {
  kMissing,   // listed, not on disk
  kEmpty,     // on disk with no byte
  kShort,     // fewer bytes than it landed with
  kLong,      // more bytes than it landed with
  kCorrupt,   // its bytes do not give the listed SHA-256
  kUnlisted,  // on disk under a piece's name, in no manifest line
};

const char* PieceFaultName(PieceFault fault);  // "missing", "empty", ...

struct PieceFinding {
  PieceFault fault;
  std::string channel;  // the channel folder's name
  std::string file;
};

struct DayCheck {
  // False for a folder written before there were manifests: its pieces
  // cannot be judged and no finding is made.
  bool hasManifest = false;
  int pieces = 0;  // listed pieces plus unlisted files
  std::vector<PieceFinding> findings;

  bool Damaged() const { return !findings.empty(); }
};

// Without reading the pieces: missing, empty, short, long, unlisted.
DayCheck QuickCheckServerDay(const std::string& serverFolder);

// The quick check, then every piece that passed it hashed; progress hears
// the bytes read as they are read, after total bytes to read is known.
struct HashProgress {
  std::function<void(std::uint64_t total)> begin;
  std::function<void(std::uint64_t bytes)> advance;
};
DayCheck VerifyServerDay(const std::string& serverFolder, const HashProgress& progress = {});

// Moves a piece out of the way under a work name in its folder
// ("~<stem>.damaged", "~<stem>.damaged-2", ...), which Revue never lists (no
// ".mp4" in it) and nothing deletes; *asideName says where. False when it
// could not.
bool MovePieceAside(const std::string& serverFolder, const PieceFinding& finding,
                    std::string* asideName);

}  // namespace storage
