/*
 * Walks the backup tree of each drive by day and server, has each server folder checked against
 * its manifest, and gathers the results in one summary. Repair, when asked for, works from that
 * summary after the walk has ended and writes into it where each piece was put; printing comes
 * last so that it can show this. The progress line goes to the error stream and the report to the
 * output stream. The exit code depends on the damage found, not on whether the repair worked.
 */
#include "ctl/verify_command.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>

#include "persistence/missed_pieces.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/printable_text.h"
#include "storage/backup_file_name.h"
#include "storage/day_manifest.h"
#include "storage/directory_name.h"
#include "storage/disk_release.h"
#include "storage/piece_check.h"

namespace ctl {
namespace {

// One damaged piece with the parts of its path. The aside name stays empty until a move succeeds,
// and both reports leave it out while it is empty.
struct Finding {
  std::string drive;
  std::string day;
  std::string server;  // the folder's name
  storage::PieceFinding piece;
  std::string aside;  // where --repair put it
};

struct Unverified {
  std::string drive;
  std::string day;
  std::string server;
  int pieces;
};

// The piece count includes pieces in folders without a manifest, so it can be larger than the
// number that was compared.
struct Summary {
  int folders = 0;
  int pieces = 0;
  std::vector<Finding> damaged;
  std::vector<Unverified> unverified;
};

std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A bar on one line of the terminal, redrawn as bytes are hashed.
class ProgressLine {
 public:
  ProgressLine(std::ostream& err, bool on) : err_(err), on_(on) {}
  void Begin(const std::string& what, std::uint64_t total) {
    what_ = what;
    total_ = total;
    done_ = 0;
    // No percentage equals -1, so the first Draw of a new folder is not skipped, even at the same
    // percentage as the last one.
    shown_ = -1;
    Draw();
  }
  void Advance(std::uint64_t bytes) {
    done_ += bytes;
    Draw();
  }
  void Clear() {
    // Wipes the line only if one was drawn, so with progress off no control codes reach err.
    if (on_ && shown_ >= 0) err_ << "\r\033[K" << std::flush;
    shown_ = -1;
  }

 private:
  void Draw() {
    if (!on_) return;
    // A total of 0 counts as finished, which avoids the division. 2500 of 10000 bytes gives 25
    // percent and 5 of the 20 marks.
    const int percent = total_ == 0 ? 100 : static_cast<int>(done_ * 100 / total_);
    // Writes to the terminal only when the whole percentage changes, however small the steps of
    // the hashing are.
    if (percent == shown_) return;
    shown_ = percent;
    const int filled = percent / 5;
    err_ << "\r\033[K" << what_ << " [" << std::string(filled, '#') << std::string(20 - filled, ' ')
         << "] " << percent << "%" << std::flush;
  }

  std::ostream& err_;
  bool on_;
  std::string what_;
  std::uint64_t total_ = 0;
  std::uint64_t done_ = 0;
  int shown_ = -1;
};

// An empty name leaves just a trailing backslash, which is how VerifyTrees makes the folder path
// it hands on for checking.
std::string Below(std::string folder, const std::string& name) {
  folder += '\\';
  folder += name;
  return folder;
}

std::vector<std::string> Subfolders(const std::string& folder) {
  std::vector<std::string> names;
  for (const platform::DirEntry& entry : platform::ListDirectory(folder))
    if (entry.isDirectory) names.push_back(entry.name);
  // Sorting keeps the report in the same order whatever order the directory listing has.
  std::sort(names.begin(), names.end());
  return names;
}

void VerifyTrees(const VerifyRequest& request, ProgressLine& progress, Summary* summary) {
  // The request names a server, but the tree holds folder names, so the name is converted once
  // before any comparison.
  const std::optional<std::string> serverFolder =
      request.server ? std::optional<std::string>(storage::SafeDirectoryName(*request.server))
                     : std::nullopt;
  for (const std::string& root : platform::GetLogicalDriveStrings()) {
    const std::string drive = root.substr(0, 2);
    const std::string tree = Below(drive, storage::kBackupFolder);
    for (const std::string& day : Subfolders(tree)) {
      const std::string dayFolder = Below(tree, day);
      // Skips folders in the tree whose path does not give a day, before the day filter is
      // applied.
      if (!storage::DayFolderMidnight(dayFolder)) continue;
      if (request.day && day != *request.day) continue;
      for (const std::string& server : Subfolders(dayFolder)) {
        if (serverFolder && server != *serverFolder) continue;
        const std::string folder = Below(Below(dayFolder, server), "");
        std::string what = drive;
        what += ' ';
        what += day;
        what += ' ';
        what += platform::PrintableText(server);
        const storage::DayCheck check = storage::VerifyServerDay(
            folder, {[&](std::uint64_t total) { progress.Begin(what, total); },
                     [&](std::uint64_t bytes) { progress.Advance(bytes); }});
        // The bar must be gone before the next folder starts or the report is printed on the same
        // terminal.
        progress.Clear();
        ++summary->folders;
        summary->pieces += check.pieces;
        // Without a manifest there is nothing to compare with, so the folder is unverified. One
        // with no pieces either is counted but not listed.
        if (!check.hasManifest) {
          if (check.pieces > 0) summary->unverified.push_back({drive, day, server, check.pieces});
          continue;
        }
        for (const storage::PieceFinding& piece : check.findings)
          summary->damaged.push_back({drive, day, server, piece, {}});
      }
    }
  }
}

// Ends in a backslash and has the same form as the path that VerifyTrees checked. It is also the
// key that groups pieces by manifest in Repair.
std::string FolderOf(const Finding& f) {
  return f.drive + "\\" + storage::kBackupFolder + "\\" + f.day + "\\" + f.server + "\\";
}

// The configured server whose pieces go to folder; empty when none.
std::string ServerOfFolder(const VerifyRequest& request, const std::string& folder) {
  // The conversion is applied to each configured name, rather than undone on the folder name, and
  // the first match wins.
  for (const std::string& known : request.known)
    if (storage::SafeDirectoryName(known) == folder) return known;
  return std::string();
}

// Puts a piece that is out of the way on the server's missed pieces, which
// the engine's passes fetch again, also those of an engine that runs now.
bool QueueAgain(const VerifyRequest& request, const std::string& server, const Finding& f,
                std::ostream& out) {
  const std::string piece = platform::PrintableText(f.piece.channel + "/" + f.piece.file);
  const std::optional<std::string> channel = storage::NameOfSafeDirectory(f.piece.channel);
  const std::optional<storage::BackupFileTimes> times = storage::ParseBackupFileName(f.piece.file);
  // The row needs the channel's real name and the times held in the file name. If either cannot be
  // worked out, as for a stray file, the piece stays aside but is not queued.
  if (!channel || !times) {
    out << "cannot fetch " << piece << " again: the engine did not name it\n";
    return false;
  }
  persistence::MissedPiece row;
  row.server = server;
  row.channelName = *channel;
  row.piece = f.piece.file;
  row.start = times->start;
  row.end = times->end;
  row.cell = times->recordType;
  row.reason = "damaged on disk";
  // No tries so far and a next try of now make the row due at once.
  row.tries = 0;
  row.nextTry = request.now;
  if (persistence::SaveMissedPieceByName(request.databasePath, row) == 1) return true;
  out << "cannot put " << piece << " on the missed pieces\n";
  return false;
}

// Moves the damaged pieces aside and drops their lines, then lists them
// with the missed pieces to be fetched again; lines of what it did go to
// out. Only a piece out of the way is listed: an engine that found it
// still in place would take it as backed up.
void Repair(const VerifyRequest& request, Summary* summary, std::ostream& out) {
  // Keyed by folder so that each manifest is rewritten once, with all its dropped pieces together.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> dropped;
  // Points into the damaged list, which therefore must not grow or shrink while these pointers are
  // in use.
  std::map<std::string, std::vector<const Finding*>> moved;  // by server folder
  for (Finding& f : summary->damaged) {
    // A missing piece has no file to move and goes straight on. One that cannot be moved keeps its
    // manifest line and is not queued.
    if (f.piece.fault != storage::PieceFault::kMissing &&
        !storage::MovePieceAside(FolderOf(f), f.piece, &f.aside)) {
      out << "cannot move " << platform::PrintableText(f.piece.channel + "/" + f.piece.file)
          << " aside\n";
      continue;
    }
    dropped[FolderOf(f)].push_back({f.piece.channel, f.piece.file});
    moved[f.server].push_back(&f);
  }
  // A manifest that cannot be rewritten is reported, but its pieces are still queued, since their
  // files are already out of the way.
  for (const auto& [folder, pieces] : dropped)
    if (!storage::RemoveManifestEntries(folder, pieces, true))
      out << "cannot rewrite the manifest of " << platform::PrintableText(folder) << "\n";
  for (const auto& [folder, findings] : moved) {
    const std::string name = ServerOfFolder(request, folder);
    // Checked before any row is written: a folder of a server since removed from the
    // configuration, or a request without a database path, has nowhere to queue its pieces.
    if (name.empty() || request.databasePath.empty()) {
      out << "no server of this configuration keeps its pieces in "
          << platform::PrintableText(folder) << ": nothing will fetch them again\n";
      continue;
    }
    int queued = 0;
    for (const Finding* f : findings) queued += QueueAgain(request, name, *f, out) ? 1 : 0;
    if (queued > 0)
      out << platform::PrintableText(name) << " fetches " << queued
          << " damaged piece(s) again at its next pass, while the recorder still has them "
             "(recolta-ctl missed lists them)\n";
  }
}

// Names read from disk go through PrintableText before they reach the terminal; the closing line
// of totals is printed even when nothing was found.
void PrintText(const Summary& summary, bool repaired, std::ostream& out) {
  for (const Finding& f : summary.damaged) {
    out << f.drive << " " << f.day << " " << platform::PrintableText(f.server) << " "
        << platform::PrintableText(f.piece.channel + "/" + f.piece.file) << ": "
        << storage::PieceFaultName(f.piece.fault);
    if (!f.aside.empty()) out << " (moved aside as " << platform::PrintableText(f.aside) << ")";
    out << "\n";
  }
  for (const Unverified& u : summary.unverified)
    out << u.drive << " " << u.day << " " << platform::PrintableText(u.server)
        << ": unverified, no manifest (" << u.pieces << " piece(s) from before manifests)\n";
  out << summary.pieces << " piece(s) in " << summary.folders
      << " folder(s): " << summary.damaged.size() << " damaged, " << summary.unverified.size()
      << " folder(s) unverified" << (repaired && !summary.damaged.empty() ? ", repaired" : "")
      << "\n";
}

// Names are escaped for JSON but not passed through PrintableText, so a program reading this gets
// them as they are on disk.
void PrintJson(const Summary& summary, bool repaired, std::ostream& out) {
  out << "{\"folders\":" << summary.folders << ",\"pieces\":" << summary.pieces
      << ",\"repaired\":" << (repaired ? "true" : "false") << ",\"damaged\":[";
  for (std::size_t i = 0; i < summary.damaged.size(); ++i) {
    const Finding& f = summary.damaged[i];
    out << (i ? "," : "") << "{\"drive\":" << JsonText(f.drive) << ",\"day\":" << JsonText(f.day)
        << ",\"server\":" << JsonText(f.server) << ",\"channel\":" << JsonText(f.piece.channel)
        << ",\"file\":" << JsonText(f.piece.file)
        << ",\"fault\":" << JsonText(storage::PieceFaultName(f.piece.fault));
    if (!f.aside.empty()) out << ",\"aside\":" << JsonText(f.aside);
    out << "}";
  }
  out << "],\"unverified\":[";
  for (std::size_t i = 0; i < summary.unverified.size(); ++i) {
    const Unverified& u = summary.unverified[i];
    out << (i ? "," : "") << "{\"drive\":" << JsonText(u.drive) << ",\"day\":" << JsonText(u.day)
        << ",\"server\":" << JsonText(u.server) << ",\"pieces\":" << u.pieces << "}";
  }
  out << "]}\n";
}

}  // namespace

int RunVerify(const VerifyRequest& request, std::ostream& out, std::ostream& err) {
  ProgressLine progress(err, request.terminal);
  Summary summary;
  VerifyTrees(request, progress, &summary);
  // Repair messages are held back until the report is out. With JSON they go to err, so that out
  // holds a single JSON object; otherwise they follow the text.
  std::ostringstream repairs;
  if (request.repair && !summary.damaged.empty()) Repair(request, &summary, repairs);
  if (request.json) {
    PrintJson(summary, request.repair, out);
    err << repairs.str();
  } else {
    PrintText(summary, request.repair, out);
    out << repairs.str();
  }
  return summary.damaged.empty() ? 0 : 1;
}

}  // namespace ctl
