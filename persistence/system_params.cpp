/*
 * Maps drive letters to entry numbers and keys, and loads or saves single parameters in the
 * database at the given path.
 */
#include "persistence/system_params.h"

#include <cstdlib>

#include "persistence/config_store.h"

namespace persistence {

// C gives 0 and Z gives 23 in either case; A, B and non-letters give -1.
int DriveEntryOfLetter(char letter) {
  if (letter >= 'c' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'C' || letter > 'Z') return -1;
  return letter - 'C';
}

std::string SaveDiskKey(char letter) {
  if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
  return std::string("SaveDisk_") + letter;
}

// A missing, empty or non-numeric value reads as 0, like a stored 0.
int LoadIntParam(const std::string& databasePath, const char* key) {
  std::string value;
  if (!LoadParam(databasePath, key, &value) || value.empty()) return 0;
  return std::atoi(value.c_str());
}

int SaveDriveEnabled(const std::string& databasePath, char letter, bool enabled) {
  return SaveParam(databasePath, SaveDiskKey(letter), enabled ? "YES" : "NO");
}

int SaveSystemParamTexts(const std::string& databasePath, const std::string& diskFullText,
                         const std::string& reconnectText) {
  // Both saves run before the results are combined, so a failed first one doesn't skip the second.
  const int diskFull = SaveParam(databasePath, kDiskFullKey, diskFullText);
  const int reconnect = SaveParam(databasePath, kAutoReconIntervalKey, reconnectText);
  return diskFull && reconnect;
}

}  // namespace persistence
