// Where a piece goes in the bucket: the local tree below the backup folder,
// under this host's prefix, with '/' between levels:
//   D:\_VIDEO_BACKUP_\20261218\Lobby\CH01\080000-085959-0.mp4
//   -> <prefix>/_VIDEO_BACKUP_/20261218/Lobby/CH01/080000-085959-0.mp4
#pragma once

#include <string>
#include <string_view>

namespace offsite {

struct PieceKey {
  std::string key;
  std::string day;  // "yyyymmdd"
};

// False for a path that is not a piece in a backup tree.
bool KeyForPiece(std::string_view hostPrefix, std::string_view piecePath, PieceKey* key);

// The backup tree a piece lies in, "D:\\_VIDEO_BACKUP_"; empty for a path
// outside one. Its absence tells an unmounted drive from a piece deleted.
std::string BackupRootOf(std::string_view piecePath);

// "<prefix>/_VIDEO_BACKUP_/" and "<prefix>/_VIDEO_BACKUP_/<day>/".
std::string TreePrefix(std::string_view hostPrefix);
std::string DayPrefix(std::string_view hostPrefix, std::string_view day);

}  // namespace offsite
