// Where the configuration database (servers, plans, progress, parameters)
// lives under a language resource folder. Every program that opens it asks
// here.
#pragma once

#include <string>
#include <string_view>

namespace program_folder {

// resourceFolder + "BackupPara\", Windows-form.
std::string ConfigDatabaseFolder(std::string_view resourceFolder);

// resourceFolder + "BackupPara\AutoBackup.db", Windows-form; the SQLite
// layer wants it through persistence::ToDatabasePath.
std::string ConfigDatabaseFile(std::string_view resourceFolder);

}  // namespace program_folder
