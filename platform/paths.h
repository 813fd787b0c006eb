// Windows-form paths ("D:\_VIDEO_BACKUP_\...") mapped to host paths.
//
// A leading drive "X:" becomes the directory that Drives.ini in the program
// folder gives for X; every backslash becomes '/'. A path starting with '/'
// is passed through. Where an exact name is missing, a component is matched
// case-insensitively against the directory's entries, as on the target file
// system ("SysPara.ini" finds "Syspara.ini"). Not so in a drive's backup tree
// ("X:\_VIDEO_BACKUP_\..."): the engine wrote every name there itself, and
// two names that differ only in case are two folders, two channels.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The folder at the root of a backup drive that holds the backup tree.
inline constexpr const char* kBackupTreeFolder = "_VIDEO_BACKUP_";

// Host path for a Windows-form path. A drive letter that the map does not
// know yields a path below a directory that does not exist, so every file
// operation on it fails as on an absent drive. Relative paths stay relative.
std::string MapPath(std::string_view windowsPath);

// Joins with a single backslash: JoinPath("C:\\a\\", "b") == "C:\\a\\b".
std::string JoinPath(std::string_view folder, std::string_view name);

}  // namespace platform
