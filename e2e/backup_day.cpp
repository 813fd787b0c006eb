/*
 * Turns a program folder and a date into the data that checks of a backed-up day work on, and
 * compares the drives with it. OpenBackupDay runs first: its result carries the database path that
 * LoadStoredPlan reads and the drives that callers hand to CountUnexpectedFiles. That count finds
 * its folders through ChannelFolder, which callers also use to look for single pieces.
 */
#include "e2e/backup_day.h"

#include <cstdio>

#include "persistence/config_store.h"
#include "persistence/sqlite_db.h"
#include "platform/files.h"
#include "platform/program_folder.h"
#include "program_folder/config_database.h"
#include "program_folder/language_folder.h"
#include "storage/backup_file_name.h"
#include "storage/directory_name.h"

namespace e2e {

std::optional<BackupDay> OpenBackupDay(const char* program, const std::string& folder,
                                       const ctl::Date& day) {
  // The folder has to be set before the language resources are looked up, since the database path
  // is built from the language folder they give.
  platform::SetProgramFolderForTests(folder);
  if (!program_folder::SetUpLanguageResources()) {
    std::fprintf(stderr, "%s: no language folder in %s\n", program, folder.c_str());
    return std::nullopt;
  }
  BackupDay out;
  out.database = persistence::ToDatabasePath(
      program_folder::ConfigDatabaseFile(program_folder::Resources().languageFolder));
  // The time fields stay zero, so passDay is midnight at the start of day.
  platform::SYSTEMTIME st{};
  st.wYear = static_cast<platform::WORD>(day.year);
  st.wMonth = static_cast<platform::WORD>(day.month);
  st.wDay = static_cast<platform::WORD>(day.day);
  out.passDay = platform::SystemTimeToTime(st);
  out.drives = platform::ReadDriveMap();
  return out;
}

bool LoadStoredPlan(const char* program, const BackupDay& day, const std::string& server,
                    persistence::BackupPlan* plan) {
  if (persistence::LoadPlan(day.database, server, plan)) return true;
  std::fprintf(stderr, "%s: no stored plan for %s\n", program, server.c_str());
  return false;
}

std::string ChannelFolder(char letter, const std::string& day, const std::string& server,
                          const std::string& channel) {
  // The std::string around the letter makes the first + join text instead of moving a pointer.
  return std::string(1, letter) + ":\\" + storage::kBackupFolder + "\\" + day + "\\" +
         storage::SafeDirectoryName(server) + "\\" + storage::SafeDirectoryName(channel);
}

int CountUnexpectedFiles(const std::vector<platform::DriveMapEntry>& drives, const std::string& day,
                         const std::string& server, const std::string& channel,
                         const std::set<std::string>& explained) {
  int unexpected = 0;
  for (const auto& drive : drives) {
    for (const auto& entry :
         platform::ListDirectory(ChannelFolder(drive.letter, day, server, channel))) {
      // A planned name is skipped on each drive, so a second copy of a piece is not counted here;
      // the callers count copies themselves.
      if (explained.count(entry.name)) continue;
      ++unexpected;
      std::printf("  UNEXPECTED  %c: %s / %s / %s\n", drive.letter, server.c_str(), channel.c_str(),
                  entry.name.c_str());
    }
  }
  return unexpected;
}

}  // namespace e2e
