// The console's overview: every recorder as the engine's status board has it,
// how many days its backup is behind, and the use of every mapped drive.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/server_status.h"
#include "web/recorder_activity.h"

namespace web {

struct DriveUse {
  char letter = 'C';
  bool present = false;
  std::uint64_t totalBytes = 0;
  std::uint64_t freeBytes = 0;
};

// Every drive of the drive map, present or not, in letter order.
std::vector<DriveUse> ReadDriveUse();

// Whole days from the day being backed up ("YYYY-MM-DD") to the day before
// today: 0 when yesterday is being backed up; nullopt for no day or a bad one.
std::optional<int> DaysBehind(const std::string& day, const std::string& today);

// {"now": T, "today": D, "servers": [...], "drives": [...]}; each server
// with its activity (offsite state, last piece landed) where one is given.
std::string OverviewJson(const std::vector<engine::ServerStatus>& servers,
                         const std::vector<DriveUse>& drives, std::int64_t now,
                         const std::string& today,
                         const std::map<std::string, RecorderActivity>& activity = {});

}  // namespace web
