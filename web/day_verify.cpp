/*
 * Checks one server's folder for one day on each logical drive and sums the results into a single
 * verdict, which Describe turns into a line of text. Drives without the folder add nothing, so a
 * folder count of 0 means that no backup was found at all. Folders without a manifest count
 * towards the pieces but are reported apart from the damaged ones.
 */
#include "web/day_verify.h"

#include "platform/drives.h"
#include "platform/files.h"
#include "storage/backup_file_name.h"
#include "storage/directory_name.h"
#include "storage/piece_check.h"

namespace web {

std::string DayVerdict::Describe(const std::string& day, const std::string& server) const {
  std::string text = day + " " + server + ": ";
  if (folders == 0) return text + "nothing backed up";
  text += std::to_string(pieces) + " piece" + (pieces == 1 ? "" : "s") + " on " +
          std::to_string(folders) + " drive" + (folders == 1 ? "" : "s") + ", ";
  // Only the first finding is spelled out: 3 findings read "3 damaged (D: CAM 1/1-2-3.mp4 corrupt,
  // ...)", and a single one has no dots.
  text += damaged == 0 ? std::string("none damaged")
                       : std::to_string(damaged) + " damaged (" + firstFinding +
                             (damaged > 1 ? ", ..." : "") + ")";
  if (unverified > 0)
    text += ", " + std::to_string(unverified) + " written before manifests, not verified";
  return text;
}

DayVerdict VerifyDay(const std::string& day, const std::string& server) {
  DayVerdict verdict;
  const std::string folderName = storage::SafeDirectoryName(server);
  for (const std::string& root : platform::GetLogicalDriveStrings()) {
    // The first two characters of a root such as "D:\" are "D:"; each part then brings its own
    // backslash.
    const std::string drive = root.substr(0, 2);
    std::string folder = drive;
    for (const std::string& part : {std::string(storage::kBackupFolder), day, folderName})
      folder += "\\" + part;
    folder += "\\";
    if (!platform::DirectoryExists(folder)) continue;
    const storage::DayCheck check = storage::VerifyServerDay(folder);
    ++verdict.folders;
    verdict.pieces += check.pieces;
    // With no manifest there is nothing to compare with, so these pieces go to unverified and the
    // findings are not looked at.
    if (!check.hasManifest) {
      verdict.unverified += check.pieces;
      continue;
    }
    for (const storage::PieceFinding& finding : check.findings) {
      // The old count is compared, so the text is set by the first finding over all drives and
      // later ones only add to the count.
      if (verdict.damaged++ == 0)
        verdict.firstFinding = drive + " " + finding.channel + "/" + finding.file + " " +
                               storage::PieceFaultName(finding.fault);
    }
  }
  return verdict;
}

}  // namespace web
