// Logical drives from the drive map (Drives.ini in the program folder):
//
//   [Drives]
//   C=/srv/backup0
//   D=/srv/backup1,removable      ; fixed (default), removable, remote,
//                                  ; cdrom, ramdisk
//
// A drive is present when its directory exists. The map is read on every
// call, so tests and users may change it while a program runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class DriveType {
  NoRootDir = 1,
  Removable = 2,
  Fixed = 3,
  Remote = 4,
  CdRom = 5,
  RamDisk = 6
};

struct DriveMapEntry {
  char letter;  // 'A'..'Z'
  std::string directory;
  DriveType type;
};

// Every entry of the map, in letter order, present or not.
std::vector<DriveMapEntry> ReadDriveMap();

// What of Drives.ini the map leaves out or reads otherwise than its writer
// may have meant, one sentence a line, with its line number: lines that are
// no drive, keys that are no letter, repeated letters, and
// a ",suffix" that names no type (then part of the folder).
std::vector<std::string> DriveMapProblems();

// Roots of the present drives in letter order: "C:\\", "D:\\", ...
std::vector<std::string> GetLogicalDriveStrings();

// Type of the drive of a root ("D:\\" or "D:"); NoRootDir when the letter is
// not mapped or its directory is missing.
DriveType GetDriveType(std::string_view root);

// Total free bytes of the volume holding the drive (f_bfree * f_frsize);
// nullopt when the query fails.
std::optional<std::uint64_t> GetDiskFreeSpace(std::string_view root);

}  // namespace platform
