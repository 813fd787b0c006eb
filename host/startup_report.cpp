/*
 * Builds the start lines in a fixed order: the recorder count with its file, one line per mapped
 * drive, the drive map's own problems, and a closing warning when no drive can take backups. It
 * only collects text and warning flags; the caller prints and logs them. Whether a drive is
 * enabled is asked through the function passed in.
 */
#include "host/startup_report.h"

#include "platform/drives.h"
#include "platform/files.h"
#include "platform/printable_text.h"

namespace host {

std::vector<ReportLine> StartupReport(const std::string& hostIniPath, std::size_t recorders,
                                      int (*driveEnabled)(char letter)) {
  std::vector<ReportLine> lines;
  const bool found = platform::FileExists(hostIniPath);
  lines.push_back({std::to_string(recorders) + " recorder(s) read from " +
                       platform::PrintableText(hostIniPath) + (found ? "" : " (no such file)"),
                   recorders == 0});
  int enabled = 0;
  const auto drives = platform::ReadDriveMap();
  for (const auto& drive : drives) {
    const bool on = driveEnabled(drive.letter) != 0;
    const bool present = platform::DirectoryExists(drive.directory);
    const bool fixed = drive.type == platform::DriveType::Fixed;
    std::string text =
        std::string("drive ") + drive.letter + ": -> " + platform::PrintableText(drive.directory);
    // A missing directory hides the drive type: just the first obstacle is named.
    if (!present)
      text += ", directory missing";
    else if (!fixed)
      text += ", not a fixed drive";
    text += on ? ", enabled" : ", not enabled";
    // A drive that is enabled but unusable is a warning. A disabled one is not, even when its
    // directory is missing.
    const bool usable = on && present && fixed;
    if (usable) ++enabled;
    lines.push_back({text, on && !usable});
  }
  for (const std::string& problem : platform::DriveMapProblems())
    lines.push_back({"warning: " + platform::PrintableText(problem), true});
  // Counts usable drives, so one enabled drive without its directory still leads here.
  if (enabled == 0)
    lines.push_back({drives.empty() ? "warning: Drives.ini maps no drive: nothing can be backed up"
                                    : "warning: no drive is enabled for backups: nothing will be "
                                      "backed up (recolta-ctl params set SaveDisk_<letter> YES)",
                     true});
  return lines;
}

}  // namespace host
