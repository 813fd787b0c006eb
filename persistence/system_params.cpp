/*
 * Maps drive letters and the stored setting texts to keys, numbers and readable phrases, and reads
 * and writes the settings through LoadParam and SaveParam.
 */
#include "persistence/system_params.h"

#include <cstdlib>

#include "persistence/config_store.h"

namespace persistence {

int DriveEntryOfLetter(char letter) {
  // 'a' and 'b' are left alone and fail the range check below; 'e' becomes 'E', entry 2.
  if (letter >= 'c' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'C' || letter > 'Z') return -1;
  return letter - 'C';
}

std::string SaveDiskKey(char letter) {
  if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
  return std::string("SaveDisk_") + letter;
}

std::string ParamMeaning(const std::string& key, const std::string& value) {
  // As the engine reads them: a missing or unreadable number is 0.
  const int number = std::atoi(value.c_str());
  if (key == kAutoReconIntervalKey) {
    static const char* const kChoices[] = {"never reconnect", "reconnect every 60 s",
                                           "reconnect every 90 s", "reconnect every 120 s"};
    // The value is an index and not a number of seconds: "2" means 90 s, while "90" is out of
    // range and means never.
    return number >= 0 && number <= 3 ? kChoices[number] : "never reconnect";
  }
  if (key == kDiskFullKey)
    return number == 0 ? "when the disks are full, release the oldest day"
                       : "when the disks are full, stop and sound the alarm";
  // "SaveDisk_" has 9 characters, so the size test also makes key[9] valid.
  if (key.size() == 10 && key.rfind("SaveDisk_", 0) == 0 && DriveEntryOfLetter(key[9]) >= 0)
    return value == "YES" ? "back up to this drive" : "not used for backups";
  return std::string();
}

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
  // Both saves run before the results are combined, so a failed first one does not skip the
  // second. A result of 0 can still mean that one was written.
  const int diskFull = SaveParam(databasePath, kDiskFullKey, diskFullText);
  const int reconnect = SaveParam(databasePath, kAutoReconIntervalKey, reconnectText);
  return diskFull && reconnect;
}

}  // namespace persistence
