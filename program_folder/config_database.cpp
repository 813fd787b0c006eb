/*
 * Builds the paths by plain concatenation, so the resource folder passed in must already end with
 * a backslash.
 */
#include "program_folder/config_database.h"

namespace program_folder {

std::string ConfigDatabaseFolder(std::string_view resourceFolder) {
  return std::string(resourceFolder) + "BackupPara\\";
}

std::string ConfigDatabaseFile(std::string_view resourceFolder) {
  return ConfigDatabaseFolder(resourceFolder) + "AutoBackup.db";
}

}  // namespace program_folder
