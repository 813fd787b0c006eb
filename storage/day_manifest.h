// What landed in one server's folder of a backup day
// ("<drive>:\_VIDEO_BACKUP_\<yyyymmdd>\<server>\"), in two files beside its
// channel folders:
//   pieces.sha256  "<hex>  <channel folder>/<file>", one line per piece, as
//                  `sha256sum -c` reads it run in that folder;
//   pieces.length  "<bytes>  <channel folder>/<file>", the length it landed with.
// Revue lists only folders at this level and the release of a day removes
// the whole day folder, so neither needs to know about them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace storage {

inline constexpr const char* kManifestFileName = "pieces.sha256";
inline constexpr const char* kLengthFileName = "pieces.length";

// Whether a name in a channel folder is one of the engine's own (a piece
// being written, one moved aside) and not a piece.
bool IsWorkFileName(const std::string& name);

struct ManifestEntry {
  std::string channel;  // the channel folder's name
  std::string file;
  std::string sha256;  // lower-case hex
  std::optional<std::uint64_t> length;
};

// One line as sha256sum writes it: a name holding a backslash, a line feed
// or a carriage return is escaped and the line starts with a backslash.
std::string ManifestLine(const std::string& hexOrLength, const std::string& name);
// The two fields of such a line; false for a line of another shape.
bool ParseManifestLine(const std::string& line, std::string* first, std::string* name);

// The entries of a server's day folder (Windows form, with or without the
// trailing backslash), the last line of a name winning; nothing when the
// folder has no manifest (a day written before there were manifests).
std::optional<std::vector<ManifestEntry>> ReadManifest(const std::string& serverFolder);

// Makes sure the folder has a manifest before a piece lands in it, so that
// a folder without one can only be from before there were manifests: an
// empty one, durably, or for such an older folder one that lists the pieces
// already there (read once to hash them).
bool EnsureManifest(const std::string& serverFolder, bool sync);

// The SHA-256 the manifest lists for a piece given by its path
// ("...\<day>\<server>\<channel>\<file>"); empty when none does.
std::string ListedSha256(const std::string& piecePath);

// Adds a landed piece. With sync both files reach the disk before it
// returns, and so does the folder's entry of a file it created. A piece
// landed again under a name already listed replaces its lines.
bool AppendManifestEntry(const std::string& serverFolder, const ManifestEntry& entry, bool sync);

// Rewrites both files without the (channel, file) pairs given; a reader
// sees the old or the new list, never a part.
bool RemoveManifestEntries(const std::string& serverFolder,
                           const std::vector<std::pair<std::string, std::string>>& pieces,
                           bool sync);

}  // namespace storage
