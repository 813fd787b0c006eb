/*
 * Turns the [Drives] entries of an ini file into drive letters with a folder and a type, and
 * answers queries about those drives. ReadDriveMap parses the file anew on each call, and the
 * drive list and type queries build on it, adding a check that the folder exists. DriveMapProblems
 * reads the same file line by line, because it needs line numbers. It repeats the map's rules for
 * letters, empty folders and repeats and shares ParseEntry, so a rule changed in one reader has to
 * change in the other.
 */
#include "platform/drives.h"

#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>

#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "platform/text.h"

namespace platform {
namespace {

// Case is ignored, so "REMOTE" is Remote. nullopt tells ParseEntry to leave the suffix in the
// folder name.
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
  // The last comma decides: "/srv/a,b,cdrom" becomes folder "/srv/a,b" of type CdRom, while
  // "/srv/a,b" stays whole and Fixed.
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

// stat follows symbolic links, so a link to a folder counts as one.
bool IsDirectory(const std::string& hostPath) {
  struct stat st;
  return stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Looks at the first two characters at most: "d", "D:" and "D:\\x" all find drive D, while "",
// "1:" and "DD" are turned away before the map is read.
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
    // Skipped before the repeat check, so a bare "K=" does not claim the letter K.
    if (entry.directory.empty()) continue;
    // The first usable entry of a letter wins. Letters are therefore unique, which makes the
    // sorted order below unambiguous.
    bool seen = std::any_of(map.begin(), map.end(),
                            [&](const DriveMapEntry& e) { return e.letter == letter; });
    if (!seen) map.push_back(entry);
  }
  std::sort(map.begin(), map.end(),
            [](const DriveMapEntry& a, const DriveMapEntry& b) { return a.letter < b.letter; });
  return map;
}

std::vector<std::string> DriveMapProblems() {
  std::vector<std::string> problems;
  // If the file cannot be opened, the first getline fails and the list of problems stays empty.
  std::ifstream in(MapPath(DrivesIniPath()), std::ios::binary);
  std::string raw;
  bool inDrives = false;
  std::map<char, int> seen;
  // Counts blank lines, comments and other sections too, so the number matches what an editor
  // shows.
  for (int number = 1; std::getline(in, raw); ++number) {
    const std::string line(Trim(raw));
    auto problem = [&](std::initializer_list<std::string_view> parts) {
      std::string text = "Drives.ini line ";
      text += std::to_string(number);
      text += ": ";
      for (std::string_view part : parts) text += part;
      problems.push_back(std::move(text));
    };
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // For "[Drives]" the bracket is found at 7, and 6 characters from position 1 give "Drives".
      // With no closing bracket the count is huge and substr takes the rest of the line.
      inDrives =
          strcasecmp(std::string(Trim(line.substr(1, line.find(']') - 1))).c_str(), "Drives") == 0;
      continue;
    }
    if (!inDrives) continue;
    const auto equals = line.find('=');
    if (equals == std::string::npos) {
      problem({"\"", line, "\" is no drive (X=/folder or X=/folder,type); ignored"});
      continue;
    }
    const std::string key(Trim(line.substr(0, equals)));
    if (key.size() != 1 || !std::isalpha(static_cast<unsigned char>(key[0]))) {
      problem({"\"", key, "\" is no drive letter; ignored"});
      continue;
    }
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    const std::string drive = std::string("drive ") + letter;
    const DriveMapEntry entry = ParseEntry(letter, line.substr(equals + 1));
    if (entry.directory.empty()) {
      problem({drive, " names no folder; ignored"});
      continue;
    }
    if (const auto first = seen.find(letter); first != seen.end()) {
      problem({drive, " was mapped on line ", std::to_string(first->second), " already; ignored"});
      continue;
    }
    // Reached just by lines that the map accepts, so a later repeat is told the line whose folder
    // counts.
    seen[letter] = number;
    if (const auto comma = entry.directory.rfind(','); comma != std::string::npos)
      problem(
          {drive, ": \"", Trim(std::string_view(entry.directory).substr(comma + 1)),
           "\" is no drive type (fixed, removable, remote, cdrom, ramdisk), so the folder is \"",
           entry.directory, "\""});
  }
  return problems;
}

std::vector<std::string> GetLogicalDriveStrings() {
  std::vector<std::string> roots;
  for (const DriveMapEntry& entry : ReadDriveMap()) {
    if (IsDirectory(entry.directory)) roots.push_back(std::string(1, entry.letter) + ":\\");
  }
  return roots;
}

// An unmapped letter and a mapped one without its folder give the same answer; ReadDriveMap tells
// them apart.
DriveType GetDriveType(std::string_view root) {
  std::optional<DriveMapEntry> entry = EntryForRoot(root);
  if (!entry || !IsDirectory(entry->directory)) return DriveType::NoRootDir;
  return entry->type;
}

std::optional<std::uint64_t> GetDiskFreeSpace(std::string_view root) {
  struct statvfs vfs;
  if (statvfs(MapPath(root).c_str(), &vfs) != 0) return std::nullopt;
  // f_frsize is the unit of f_bfree, which includes blocks reserved for root. Widening before the
  // product matters where the fields are 32 bits: 2,000,000 blocks of 4096 bytes are
  // 8,192,000,000, beyond 32 bits.
  return static_cast<std::uint64_t>(vfs.f_bfree) * static_cast<std::uint64_t>(vfs.f_frsize);
}

}  // namespace platform
