/*
 * Walks the backup tree of each listed drive, day folder by day folder, and quick-checks the
 * server's folder there. Each finding but a missing piece is moved aside and reported, even when
 * the move fails. The entries of the moved pieces leave the manifest together, once the folder's
 * findings are done.
 */
#include "storage/untrusted_pieces.h"

#include <utility>

#include "platform/drives.h"
#include "platform/files.h"
#include "storage/backup_file_name.h"
#include "storage/day_manifest.h"
#include "storage/directory_name.h"
#include "storage/disk_release.h"

namespace storage {

std::vector<SetAsidePiece> SetAsideUntrustedPieces(const std::string& serverName,
                                                   std::optional<platform::CalendarTime> day) {
  std::vector<SetAsidePiece> setAside;
  const std::string server = SafeDirectoryName(serverName);
  const std::optional<std::string> dayText =
      day ? std::optional<std::string>(DayText(*day)) : std::nullopt;
  for (const std::string& root : platform::GetLogicalDriveStrings()) {
    // Two characters of the root are kept, so "D:\" gives "D:" and the separator is not doubled.
    const std::string tree = root.substr(0, 2) + "\\" + kBackupFolder;
    for (const platform::DirEntry& dayEntry : platform::ListDirectory(tree)) {
      if (!dayEntry.isDirectory || (dayText && dayEntry.name != *dayText)) continue;
      const std::optional<platform::CalendarTime> midnight =
          DayFolderMidnight(tree + "\\" + dayEntry.name);
      if (!midnight) continue;
      std::string folder = tree;
      for (const std::string* level : {&dayEntry.name, &server}) {
        folder += '\\';
        folder += *level;
      }
      // The path below appends the channel straight to folder, so it must end in a backslash.
      folder += '\\';
      if (!platform::DirectoryExists(folder)) continue;
      const DayCheck check = QuickCheckServerDay(folder);
      std::vector<std::pair<std::string, std::string>> dropped;
      for (const PieceFinding& finding : check.findings) {
        // A piece gone from the disk is fetched again anyway, if it is due.
        if (finding.fault == PieceFault::kMissing) continue;
        SetAsidePiece piece{*midnight, folder + finding.channel + "\\" + finding.file, finding, {}};
        // A piece that cannot be moved keeps its manifest entry and is reported with an empty
        // asideName.
        if (MovePieceAside(folder, finding, &piece.asideName))
          dropped.push_back({finding.channel, finding.file});
        setAside.push_back(std::move(piece));
      }
      if (!dropped.empty()) RemoveManifestEntries(folder, dropped, true);
    }
  }
  return setAside;
}

}  // namespace storage
