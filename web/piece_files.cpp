/*
 * Lists and finds pieces by walking drive, day, server and channel folders in the backup tree. The
 * Is... functions judge names by shape alone, without touching the disk, and the folder walks and
 * FindPiece rely on them before a name becomes part of a path. IsRealFolder then makes sure that a
 * level is a directory and not a link. ListDays and ListPieces collect what passes both kinds of
 * check, and the two JSON functions turn their results into text. No state is kept, so each call
 * reads the drive map and the folders afresh.
 */
#include "web/piece_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/drives.h"
#include "platform/paths.h"
#include "platform/printable_text.h"
#include "web/json_text.h"

namespace web {

namespace fs = std::filesystem;

namespace {

// Empty text counts as no digits, which is how "-1-2.mp4" fails as a piece name. The lambda takes
// an unsigned char because isdigit is undefined for negative values.
bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](unsigned char c) { return std::isdigit(c) != 0; });
}

// A folder of the tree (or the tree itself) that is a real folder, not a link.
bool IsRealFolder(const fs::path& path) {
  // symlink_status looks at the entry itself, so a link to a directory is reported as a link. An
  // entry that cannot be examined is not reported as a directory and fails too.
  std::error_code error;
  return fs::symlink_status(path, error).type() == fs::file_type::directory;
}

std::vector<std::string> SubFolders(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // A folder that cannot be opened or read further ends the loop through the error code, and the
  // names gathered so far are returned.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (IsFolderName(name) && IsRealFolder(it->path())) names.push_back(name);
  }
  // Directory iteration has no defined order; sorting makes the listing repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

// An MP4 box starts with a four-byte size followed by its four-byte type, so the type is at offset
// 4. A file shorter than 8 bytes fails the read and gives false.
bool StartsWithFileTypeBox(const fs::path& file) {
  char head[8] = {};
  std::ifstream in(file, std::ios::binary);
  return in.read(head, sizeof head) && std::string_view(head + 4, 4) == "ftyp";
}

fs::path TreeOf(const platform::DriveMapEntry& drive) {
  return fs::path(drive.directory) / platform::kBackupTreeFolder;
}

}  // namespace

bool IsDriveText(std::string_view text) {
  return text.size() == 1 && text[0] >= 'A' && text[0] <= 'Z';
}

bool IsDayText(std::string_view text) {
  return text.size() == 8 && AllDigits(text);
}

// The first and last dash split the stem: "1-2-3.mp4" gives "1", "2" and "3". With "1-2.mp4" both
// searches find the same dash, and with "1-2-3-4.mp4" the middle part is "2-3", which is not all
// digits.
bool IsPieceName(std::string_view text) {
  constexpr std::string_view kExtension = ".mp4";
  if (text.size() <= kExtension.size() || !text.ends_with(kExtension)) return false;
  text.remove_suffix(kExtension.size());
  const auto first = text.find('-');
  const auto last = text.rfind('-');
  if (first == std::string_view::npos || first == last) return false;
  return AllDigits(text.substr(0, first)) && AllDigits(text.substr(first + 1, last - first - 1)) &&
         AllDigits(text.substr(last + 1));
}

bool IsFolderName(std::string_view text) {
  // The explicit length 3 keeps the NUL in the search set; built from the literal alone, the view
  // would end before it.
  return !text.empty() && text != "." && text != ".." &&
         text.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::vector<std::string> ListDays() {
  // Days are eight digits each, so text order is date order and std::greater puts the newest
  // first. The set merges a day found on several drives.
  std::set<std::string, std::greater<>> days;
  for (const auto& drive : platform::ReadDriveMap()) {
    if (!IsRealFolder(TreeOf(drive))) continue;
    for (const auto& name : SubFolders(TreeOf(drive)))
      if (IsDayText(name)) days.insert(name);
  }
  return {days.begin(), days.end()};
}

std::vector<PieceFile> ListPieces(const std::string& day) {
  std::vector<PieceFile> pieces;
  // The day must be checked before it is joined to the tree's path, since "../.." would climb out
  // of the tree.
  if (!IsDayText(day)) return pieces;
  for (const auto& drive : platform::ReadDriveMap()) {
    const fs::path dayFolder = TreeOf(drive) / day;
    // Only the tree and the day folder need this check here; server and channel names come from
    // SubFolders, which has already dropped links.
    if (!IsRealFolder(TreeOf(drive)) || !IsRealFolder(dayFolder)) continue;
    for (const auto& server : SubFolders(dayFolder)) {
      for (const auto& channel : SubFolders(dayFolder / server)) {
        std::vector<std::string> names;
        std::error_code error;
        for (fs::directory_iterator it(dayFolder / server / channel, error), end;
             !error && it != end; it.increment(error)) {
          const std::string name = it->path().filename().string();
          if (IsPieceName(name) &&
              fs::symlink_status(it->path(), error).type() == fs::file_type::regular)
            names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        for (const auto& name : names) {
          const fs::path file = dayFolder / server / channel / name;
          PieceFile piece{drive.letter, day, server, channel, name, 0, false};
          piece.bytes = fs::file_size(file, error);
          // A file that vanished after it was listed has no size to report and is left out.
          if (error) continue;
          piece.plainMp4 = StartsWithFileTypeBox(file);
          pieces.push_back(std::move(piece));
        }
      }
    }
  }
  return pieces;
}

std::optional<std::string> FindPiece(char drive, const std::string& day, const std::string& server,
                                     const std::string& channel, const std::string& name) {
  if (!IsDayText(day) || !IsFolderName(server) || !IsFolderName(channel) || !IsPieceName(name))
    return std::nullopt;
  for (const auto& entry : platform::ReadDriveMap()) {
    if (entry.letter != drive) continue;
    const fs::path tree = TreeOf(entry);
    const fs::path file = tree / day / server / channel / name;
    // Each level is checked separately because the status query on the file would follow links in
    // the folders above it. One linked folder on the way is enough to refuse the piece.
    if (!IsRealFolder(tree) || !IsRealFolder(tree / day) || !IsRealFolder(tree / day / server) ||
        !IsRealFolder(tree / day / server / channel))
      return std::nullopt;
    std::error_code error;
    if (fs::symlink_status(file, error).type() != fs::file_type::regular) return std::nullopt;
    return file.string();
  }
  return std::nullopt;
}

std::string DaysJson(const std::vector<std::string>& days) {
  std::string out = "{\"days\":[";
  for (std::size_t i = 0; i < days.size(); ++i) out += (i ? "," : "") + JsonString(days[i]);
  return out + "]}";
}

std::string PiecesJson(const std::vector<PieceFile>& pieces) {
  std::string out = "{\"pieces\":[";
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const PieceFile& p = pieces[i];
    if (i > 0) out += ',';
    // Server and channel are folder names with few limits, so they are made printable first.
    // Pieces from ListPieces have a day and name already held to digits, dashes and the extension.
    out += std::string("{\"drive\":\"") + p.drive + "\",\"day\":" + JsonString(p.day) +
           ",\"server\":" + JsonString(platform::PrintableText(p.server)) +
           ",\"channel\":" + JsonString(platform::PrintableText(p.channel)) +
           ",\"name\":" + JsonString(p.name) + ",\"bytes\":" + std::to_string(p.bytes) +
           ",\"plainMp4\":" + (p.plainMp4 ? "true" : "false") + "}";
  }
  return out + "]}";
}

}  // namespace web
