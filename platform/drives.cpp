#include "platform/drives.h"

#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>

#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "platform/text.h"

namespace platform {
namespace {

std::optional<DriveType> ParseType(const std::string& name) {
  static const std::pair<const char*, DriveType> kTypes[] = {{"fixed", DriveType::Fixed},
                                                             {"removable", DriveType::Removable},
                                                             {"remote", DriveType::Remote},
                                                             {"cdrom", DriveType::CdRom},
                                                             {"ramdisk", DriveType::RamDisk}};
  for (const auto& [text, type] : kTypes) {
    if (strcasecmp(text, name.c_str()) == 0) return type;
  }
  return std::nullopt;
}

// "dir" or "dir,type"; a suffix that names no type stays part of the folder.
DriveMapEntry ParseEntry(char letter, const std::string& value) {
  DriveMapEntry entry{letter, std::string(Trim(value)), DriveType::Fixed};
  std::size_t comma = entry.directory.rfind(',');
  if (comma != std::string::npos) {
    if (std::optional<DriveType> type =
            ParseType(std::string(Trim(std::string_view(entry.directory).substr(comma + 1))))) {
      entry.type = *type;
      entry.directory = std::string(Trim(std::string_view(entry.directory).substr(0, comma)));
    }
  }
  return entry;
}

bool IsDirectory(const std::string& hostPath) {
  struct stat st;
  return stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<DriveMapEntry> EntryForRoot(std::string_view root) {
  if (root.empty() || !std::isalpha(static_cast<unsigned char>(root[0]))) return std::nullopt;
  if (root.size() > 1 && root[1] != ':') return std::nullopt;
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(root[0])));
  for (DriveMapEntry& entry : ReadDriveMap()) {
    if (entry.letter == letter) return entry;
  }
  return std::nullopt;
}

}  // namespace

std::vector<DriveMapEntry> ReadDriveMap() {
  // The program folder starts with '/', so reading the map never goes
  // through the drive map itself.
  std::vector<DriveMapEntry> map;
  for (const auto& [key, value] : ReadProfileSection("Drives", DrivesIniPath())) {
    if (key.size() != 1 || !std::isalpha(static_cast<unsigned char>(key[0]))) continue;
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    DriveMapEntry entry = ParseEntry(letter, value);
    if (entry.directory.empty()) continue;
    bool seen = std::any_of(map.begin(), map.end(),
                            [&](const DriveMapEntry& e) { return e.letter == letter; });
    if (!seen) map.push_back(entry);
  }
  std::sort(map.begin(), map.end(),
            [](const DriveMapEntry& a, const DriveMapEntry& b) { return a.letter < b.letter; });
  return map;
}

std::vector<std::string> GetLogicalDriveStrings() {
  std::vector<std::string> roots;
  for (const DriveMapEntry& entry : ReadDriveMap()) {
    if (IsDirectory(entry.directory)) roots.push_back(std::string(1, entry.letter) + ":\\");
  }
  return roots;
}

DriveType GetDriveType(std::string_view root) {
  std::optional<DriveMapEntry> entry = EntryForRoot(root);
  if (!entry || !IsDirectory(entry->directory)) return DriveType::NoRootDir;
  return entry->type;
}

std::optional<std::uint64_t> GetDiskFreeSpace(std::string_view root) {
  struct statvfs vfs;
  if (statvfs(MapPath(root).c_str(), &vfs) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(vfs.f_bfree) * static_cast<std::uint64_t>(vfs.f_frsize);
}

}  // namespace platform
