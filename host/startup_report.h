// The lines the host says at start, on stderr and in the system log: where
// its recorders came from, and which drives receive backups.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace host {

struct ReportLine {
  std::string text;
  bool warning = false;
};

// hostIniPath: host path of the Host.ini read; recorders: how many records
// it gave. Drives come from the drive map; driveEnabled('D') says whether a
// letter is enabled for backups.
std::vector<ReportLine> StartupReport(const std::string& hostIniPath, std::size_t recorders,
                                      int (*driveEnabled)(char letter));

}  // namespace host
