/*
 * Turns Windows-form piece paths into bucket keys by finding the backup folder in the path and
 * keeping what lies below it. Both path functions look for the folder name between two
 * backslashes, so a longer name that merely begins the same does not match.
 */
#include "offsite/object_key.h"

#include <algorithm>

#include "platform/paths.h"

namespace offsite {

std::string TreePrefix(std::string_view hostPrefix) {
  return std::string(hostPrefix) + "/" + platform::kBackupTreeFolder + "/";
}

std::string DayPrefix(std::string_view hostPrefix, std::string_view day) {
  return TreePrefix(hostPrefix) + std::string(day) + "/";
}

std::string BackupRootOf(std::string_view piecePath) {
  const std::string marker = std::string("\\") + platform::kBackupTreeFolder;
  const std::size_t at = piecePath.find(marker + "\\");
  if (at == std::string_view::npos) return {};
  // Keeps the folder but not the backslash after it.
  return std::string(piecePath.substr(0, at + marker.size()));
}

bool KeyForPiece(std::string_view hostPrefix, std::string_view piecePath, PieceKey* key) {
  const std::string marker = std::string("\\") + platform::kBackupTreeFolder + "\\";
  const std::size_t at = piecePath.find(marker);
  if (at == std::string_view::npos) return false;
  std::string rest(piecePath.substr(at + marker.size()));
  // The count comes first in the test below, so front and back are not called on an empty rest.
  std::replace(rest.begin(), rest.end(), '\\', '/');
  // day/server/channel/file, none of them empty
  if (std::count(rest.begin(), rest.end(), '/') != 3 || rest.find("//") != std::string::npos ||
      rest.front() == '/' || rest.back() == '/')
    return false;
  key->day = rest.substr(0, rest.find('/'));
  // Checks for eight digits, not for a real date. The day is already in *key when this fails, so
  // use *key only after true.
  if (key->day.size() != 8 ||
      !std::all_of(key->day.begin(), key->day.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  key->key = TreePrefix(hostPrefix) + rest;
  return true;
}

}  // namespace offsite
