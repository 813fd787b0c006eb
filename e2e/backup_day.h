// What the checks of a backed-up day share: the program folder's database,
// the day and the drives, the stored plans, the channel folders on the
// drives and the files in them that no piece explains.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ctl/plan_editing.h"
#include "persistence/records.h"
#include "platform/drives.h"
#include "platform/local_time.h"

namespace e2e {

struct BackupDay {
  std::string database;  // the configuration database
  platform::CalendarTime passDay;
  std::vector<platform::DriveMapEntry> drives;
};

// Makes folder the program folder and reads what a check of day needs; on
// failure says why on stderr after "program: " and returns nullopt.
std::optional<BackupDay> OpenBackupDay(const char* program, const std::string& folder,
                                       const ctl::Date& day);

// The plan stored for server; false after saying so on stderr.
bool LoadStoredPlan(const char* program, const BackupDay& day, const std::string& server,
                    persistence::BackupPlan* plan);

// Folder of a channel's day on drive letter, Windows form.
std::string ChannelFolder(char letter, const std::string& day, const std::string& server,
                          const std::string& channel);

// The files in the channel's day folders on the drives whose names are not
// in explained, a line printed for each.
int CountUnexpectedFiles(const std::vector<platform::DriveMapEntry>& drives, const std::string& day,
                         const std::string& server, const std::string& channel,
                         const std::set<std::string>& explained);

}  // namespace e2e
