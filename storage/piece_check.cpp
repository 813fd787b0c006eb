/*
 * Compares the pieces found in a server's channel folders with the lines of its manifest. The
 * quick check works from file sizes alone; the full check starts from its findings and hashes the
 * listed pieces that it did not fault. Both need a manifest to judge by and return without
 * findings when there is none. MovePieceAside takes such a finding and renames the piece to a work
 * name, which the listing here skips from then on.
 */
#include "storage/piece_check.h"

#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "platform/files.h"
#include "storage/day_manifest.h"
#include "storage/sha256.h"

namespace storage {
namespace {

// Takes a folder with or without its closing backslash, so a server folder from a caller and a
// joined channel folder both work.
std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '\\') return folder + name;
  return folder + "\\" + name;
}

// A dot in first place starts no extension: "a.mp4" gives "a", but ".mp4" stays whole.
std::string Stem(const std::string& file) {
  const std::size_t dot = file.rfind('.');
  return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

struct OnDisk {
  std::uint64_t size = 0;
};

// Pieces on disk by (channel folder, file).
std::map<std::pair<std::string, std::string>, OnDisk> ListPieces(const std::string& serverFolder) {
  std::map<std::pair<std::string, std::string>, OnDisk> pieces;
  for (const platform::DirEntry& channel : platform::ListDirectory(serverFolder)) {
    if (!channel.isDirectory) continue;
    for (const platform::DirEntry& file :
         platform::ListDirectory(Join(serverFolder, channel.name))) {
      // Pieces still being written and pieces moved aside bear work names and must not show up as
      // unlisted.
      if (file.isDirectory || IsWorkFileName(file.name)) continue;
      pieces[{channel.name, file.name}] = {file.size};
    }
  }
  return pieces;
}

}  // namespace

const char* PieceFaultName(PieceFault fault) {
  switch (fault) {
    case PieceFault::kMissing:
      return "missing";
    case PieceFault::kEmpty:
      return "empty";
    case PieceFault::kShort:
      return "short";
    case PieceFault::kLong:
      return "long";
    case PieceFault::kCorrupt:
      return "corrupt";
    case PieceFault::kUnlisted:
      return "unlisted";
  }
  return "unknown";
}

DayCheck QuickCheckServerDay(const std::string& serverFolder) {
  DayCheck check;
  auto onDisk = ListPieces(serverFolder);
  const std::optional<std::vector<ManifestEntry>> manifest = ReadManifest(serverFolder);
  if (!manifest) {
    check.pieces = static_cast<int>(onDisk.size());
    return check;
  }
  check.hasManifest = true;
  for (const ManifestEntry& entry : *manifest) {
    ++check.pieces;
    const auto found = onDisk.find({entry.channel, entry.file});
    if (found == onDisk.end()) {
      check.findings.push_back({PieceFault::kMissing, entry.channel, entry.file});
      continue;
    }
    const std::uint64_t size = found->second.size;
    // Each listed piece is taken out of the map, so what is left after the loop is on disk without
    // a manifest line.
    onDisk.erase(found);
    if (size == 0) {
      check.findings.push_back({PieceFault::kEmpty, entry.channel, entry.file});
    } else if (entry.length && size < *entry.length) {
      check.findings.push_back({PieceFault::kShort, entry.channel, entry.file});
    } else if (entry.length && size > *entry.length) {
      check.findings.push_back({PieceFault::kLong, entry.channel, entry.file});
    }
  }
  for (const auto& [piece, disk] : onDisk) {
    // Unlisted files add to the count: three listed pieces and one stray file make 4.
    ++check.pieces;
    check.findings.push_back(
        {disk.size == 0 ? PieceFault::kEmpty : PieceFault::kUnlisted, piece.first, piece.second});
  }
  return check;
}

DayCheck VerifyServerDay(const std::string& serverFolder, const HashProgress& progress) {
  DayCheck check = QuickCheckServerDay(serverFolder);
  if (!check.hasManifest) return check;
  // Pieces the quick check has faulted are not hashed, so a truncated piece is reported as short
  // and not as corrupt a second time.
  std::set<std::pair<std::string, std::string>> judged;
  for (const PieceFinding& finding : check.findings) judged.insert({finding.channel, finding.file});
  std::vector<ManifestEntry> toHash;
  std::uint64_t total = 0;
  std::optional<std::vector<ManifestEntry>> manifest = ReadManifest(serverFolder);
  // The manifest is read a second time; should that fail, the empty list leaves nothing to hash
  // and the quick findings stand.
  for (ManifestEntry& entry : manifest.value_or(std::vector<ManifestEntry>{})) {
    if (judged.count({entry.channel, entry.file}) != 0) continue;
    // A line without a length adds nothing to the total, so progress.advance may report more bytes
    // than progress.begin announced.
    total += entry.length.value_or(0);
    toHash.push_back(std::move(entry));
  }
  if (progress.begin) progress.begin(total);
  for (const ManifestEntry& entry : toHash) {
    std::string hex;
    const std::string path = Join(Join(serverFolder, entry.channel), entry.file);
    // A piece that cannot be read counts as corrupt too, since its content could not be confirmed.
    if (!HashFile(path, &hex, progress.advance) || hex != entry.sha256)
      check.findings.push_back({PieceFault::kCorrupt, entry.channel, entry.file});
  }
  return check;
}

bool MovePieceAside(const std::string& serverFolder, const PieceFinding& finding,
                    std::string* asideName) {
  const std::string folder = Join(serverFolder, finding.channel);
  const std::string from = Join(folder, finding.file);
  for (int n = 1; n <= 1000; ++n) {
    std::string name = "~" + Stem(finding.file) + ".damaged";
    // The first try has no number: "a.mp4" becomes "~a.damaged", then "~a.damaged-2", up to
    // "-1000".
    if (n > 1) name += "-" + std::to_string(n);
    if (platform::MoveFile(from, Join(folder, name))) {
      if (asideName) *asideName = name;
      // The new name counts as done only when the folder's entries have been synced.
      return platform::SyncDirectory(folder);
    }
    // Only a taken name is worth another number; other errors would meet the next name as well.
    if (platform::GetLastError() != EEXIST) return false;
  }
  return false;
}

}  // namespace storage
