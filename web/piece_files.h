// The backed-up pieces as the console lists and serves them: the folders
//   <drive directory>/_VIDEO_BACKUP_/<yyyymmdd>/<server>/<channel>/<piece>.mp4
// of every drive of the drive map. A piece is found only by its parts, each
// checked, never by a path from outside, and symbolic links are never
// followed, so nothing outside the backup tree can be reached.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web {

struct PieceFile {
  char drive = 'C';
  std::string day;  // yyyymmdd
  std::string server;
  std::string channel;
  std::string name;  // <start>-<end>-<type>.mp4
  std::uint64_t bytes = 0;
  bool plainMp4 = false;  // starts with an MP4 file-type box: a browser plays it as it is
};

// One drive letter, "A" to "Z".
bool IsDriveText(std::string_view text);
// "yyyymmdd".
bool IsDayText(std::string_view text);
// A piece's file name as the engine makes it: digits-digits-digits.mp4.
bool IsPieceName(std::string_view text);
// One folder name of the tree: not empty, not "." or "..", no '/', '\' or NUL.
bool IsFolderName(std::string_view text);

// Days with a folder on any drive, newest first, each once.
std::vector<std::string> ListDays();

// Every piece of a day on every drive, by drive, server, channel and name.
std::vector<PieceFile> ListPieces(const std::string& day);

// The host path of the piece these parts name, when it is a regular file of
// the tree reached without a symbolic link; nullopt otherwise.
std::optional<std::string> FindPiece(char drive, const std::string& day, const std::string& server,
                                     const std::string& channel, const std::string& name);

// {"days": [...]} and {"pieces": [...]}.
std::string DaysJson(const std::vector<std::string>& days);
std::string PiecesJson(const std::vector<PieceFile>& pieces);

}  // namespace web
