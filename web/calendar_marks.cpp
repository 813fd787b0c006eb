/*
 * Gathers the days and pieces that the console's calendar marks, from the backup tree, the
 * configuration database and the system log, and joins them into one JSON answer. CalendarAnswer
 * leads: it unites the days known from the tree, the missed pieces and the release lines, cuts
 * them to the newest ones, and only then reads the pieces and offsite copies of the days left.
 * Entries that do not parse as a piece or a day are skipped, so one bad row or line costs its own
 * mark and not the answer.
 */
#include "web/calendar_marks.h"

#include <algorithm>

#include "offsite/upload_queue.h"
#include "persistence/missed_pieces.h"
#include "platform/paths.h"
#include "web/calendar.h"
#include "web/log_query.h"

namespace web {

namespace {

constexpr std::string_view kReleaseHead = "Release Disk (";
constexpr std::string_view kReleaseTail = ") Successfully.";
// Pages of release lines read at most: a release a day for decades.
constexpr int kMaxReleasePages = 40;

// The parts point into path and live no longer than its text. Empty parts are kept: a path without
// a separator gives one part, and a trailing separator adds an empty last one. The part counts
// checked by the callers rely on this.
std::vector<std::string_view> Split(std::string_view path, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const std::size_t next = path.find(separator, at);
    parts.push_back(path.substr(at, next - at));
    if (next == std::string_view::npos) return parts;
    at = next + 1;
  }
}

}  // namespace

std::vector<PieceFile> MissedPieces(const std::string& configDatabase) {
  std::vector<persistence::MissedPiece> missed;
  std::vector<PieceFile> pieces;
  if (configDatabase.empty() || !persistence::LoadMissedPieces(configDatabase, "", &missed))
    return pieces;
  for (const auto& m : missed) {
    // Checked before the day is cut from the name's start: 20270101150000-20270101151000-2.mp4
    // gives 20270101.
    if (!IsPieceName(m.piece) || !IsFolderName(m.server) || !IsFolderName(m.channelName)) continue;
    PieceFile piece;
    piece.day = m.piece.substr(0, 8);
    piece.server = m.server;
    piece.channel = m.channelName;
    piece.name = m.piece;
    if (IsDayText(piece.day)) pieces.push_back(std::move(piece));
  }
  return pieces;
}

std::vector<PieceFile> CopiedOffsite(const std::string& configDatabase,
                                     const std::vector<std::string>& days) {
  std::vector<PieceFile> pieces;
  if (configDatabase.empty()) return pieces;
  offsite::UploadQueue queue(configDatabase);
  for (const std::string& day : days) {
    for (const auto& queued : queue.PiecesOfDay(day)) {
      if (queued.state != offsite::PieceState::kCopied) continue;
      // The path must name the same day the queue was asked for; a row filed under another day
      // gives no mark.
      if (auto piece = PieceOfTreePath(queued.path); piece && piece->day == day)
        pieces.push_back(std::move(*piece));
    }
  }
  return pieces;
}

std::set<std::string> ReleasedDays(const std::string& logDatabase) {
  std::set<std::string> days;
  LogFilter filter;
  filter.text = std::string(kReleaseHead);
  filter.limit = kMaxLogPage;
  std::string error;
  // Each round asks for the lines before the last page's, through filter.before, until nextBefore
  // is 0. A query that fails ends the loop and keeps the days found so far.
  for (int page = 0; page < kMaxReleasePages; ++page) {
    const auto found = QueryLog(logDatabase, filter, &error);
    if (!found) break;
    for (const LogEntry& entry : found->entries) {
      const std::string_view line = entry.message;
      // The tail turns away lines with the same head that report a failure or a skip. The head
      // holds no ")", so head and tail cannot overlap and the length computed below cannot wrap.
      if (!line.starts_with(kReleaseHead) || !line.ends_with(kReleaseTail)) continue;
      const std::string_view path =
          line.substr(kReleaseHead.size(), line.size() - kReleaseHead.size() - kReleaseTail.size());
      const auto parts = Split(path, '\\');
      if (parts.size() == 3 && parts[1] == platform::kBackupTreeFolder && IsDayText(parts[2]))
        days.emplace(parts[2]);
    }
    if (found->nextBefore == 0) break;
    filter.before = found->nextBefore;
  }
  return days;
}

std::optional<PieceFile> PieceOfTreePath(std::string_view path) {
  const auto parts = Split(path, '\\');
  // The count is tested first because the later tests index the parts, and the size of the drive
  // part before its second character is read.
  if (parts.size() != 6 || parts[0].size() != 2 || parts[0][1] != ':' ||
      !IsDriveText(parts[0].substr(0, 1)) || parts[1] != platform::kBackupTreeFolder ||
      !IsDayText(parts[2]) || !IsFolderName(parts[3]) || !IsFolderName(parts[4]) ||
      !IsPieceName(parts[5]))
    return std::nullopt;
  PieceFile piece;
  piece.drive = parts[0][0];
  piece.day = std::string(parts[2]);
  piece.server = std::string(parts[3]);
  piece.channel = std::string(parts[4]);
  piece.name = std::string(parts[5]);
  return piece;
}

std::string CalendarAnswer(int count, const std::string& configDatabase,
                           const std::string& logDatabase) {
  const std::vector<PieceFile> missing = MissedPieces(configDatabase);
  const std::set<std::string> released = ReleasedDays(logDatabase);
  // Days are yyyymmdd texts, so descending text order is newest first and the resize below drops
  // the oldest. The set also merges a day known from several sources.
  std::set<std::string, std::greater<>> known(released.begin(), released.end());
  for (const std::string& day : ListDays()) known.insert(day);
  for (const PieceFile& piece : missing) known.insert(piece.day);
  std::vector<std::string> days(known.begin(), known.end());
  if (days.size() > static_cast<std::size_t>(count)) days.resize(static_cast<std::size_t>(count));
  std::vector<PieceFile> pieces;
  for (const auto& day : days) {
    auto ofDay = ListPieces(day);
    pieces.insert(pieces.end(), ofDay.begin(), ofDay.end());
  }
  const auto shown = [&days](const PieceFile& piece) {
    return std::find(days.begin(), days.end(), piece.day) != days.end();
  };
  std::vector<PieceFile> missingShown;
  // Missed pieces and released days were read for all time, so those of days cut off above have to
  // be dropped here.
  std::copy_if(missing.begin(), missing.end(), std::back_inserter(missingShown), shown);
  std::set<std::string> releasedShown;
  std::copy_if(released.begin(), released.end(), std::inserter(releasedShown, releasedShown.end()),
               [&days](const std::string& day) {
                 return std::find(days.begin(), days.end(), day) != days.end();
               });
  return CalendarJson(days,
                      BuildCalendar(pieces, missingShown, CopiedOffsite(configDatabase, days)),
                      releasedShown);
}

}  // namespace web
