// The engine-wide settings stored in systemparatable: reconnect choice,
// disk-full policy and one "SaveDisk_<letter>" switch per drive letter C..Z.
// Drive detection and the drive table belong to storage; this is the stored
// side.
#pragma once

#include <string>

namespace persistence {

constexpr const char* kAutoReconIntervalKey = "AutoReconInterval";
constexpr const char* kDiskFullKey = "DiskFull";

// Drive letters C..Z are entries 0..23.
constexpr int kDriveEntries = 24;
constexpr char DriveLetterOfEntry(int entry) {
  return static_cast<char>('C' + entry);
}
// -1 for letters outside C..Z (either case).
int DriveEntryOfLetter(char letter);
// "SaveDisk_" and the lower-case letter.
std::string SaveDiskKey(char letter);

// What a stored value means to the engine, for people reading it:
// "release the oldest day", "every 90 s", "back up to this drive"; empty for
// a key the engine does not read.
std::string ParamMeaning(const std::string& key, const std::string& value);

// Decimal value of a stored parameter; 0 when missing, empty, not a number
// or unreadable.
int LoadIntParam(const std::string& databasePath, const char* key);

// "YES" or "NO" under SaveDiskKey(letter). 1 when written.
int SaveDriveEnabled(const std::string& databasePath, char letter, bool enabled);

// SaveParam("DiskFull", ...) then SaveParam("AutoReconInterval", ...).
// 1 when both were written.
int SaveSystemParamTexts(const std::string& databasePath, const std::string& diskFullText,
                         const std::string& reconnectText);

}  // namespace persistence
