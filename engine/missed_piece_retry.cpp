// BackupPass's retries of the missed pieces of earlier passes.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/alert_facts.h"
#include "engine/backup_pass.h"
#include "engine/engine_messages.h"

namespace engine {

namespace {

// The default stands for kFailed, the one other outcome that RetryMissedPiece counts as a try.
const char* ReasonOf(PieceDownload::Outcome outcome) {
  switch (outcome) {
    case PieceDownload::Outcome::kRefused:
      return "playback refused";
    case PieceDownload::Outcome::kTimeout:
      return "no data";
    default:
      return "download failed";
  }
}

}  // namespace

// The pause doubles with each try beyond kPieceAttempts, up to a day. With missedPauseSeconds at
// 600, the first tries past it wait 1200, 2400 and 4800 s, and from the eighth on 86400 s. The
// clamp keeps the shift from being negative or too wide.
std::int64_t BackupPass::MissedPause(int tries) const {
  constexpr std::int64_t kMostSeconds = 86400;
  const int doublings = std::clamp(tries - RetryRecord::kPieceAttempts, 0, 20);
  return std::min(kMostSeconds, timing_.missedPauseSeconds << doublings);
}

// Walks a copy of the list loaded at the start, so the rows can be deleted or rewritten in the
// database during the loop.
void BackupPass::RetryMissedPieces() {
  if (!context_.device || !context_.storage || context_.database.empty()) return;
  std::vector<persistence::MissedPiece> missed;
  persistence::LoadMissedPieces(context_.database, context_.server, &missed);
  const CalendarTime now = context_.environment->now();
  for (persistence::MissedPiece& piece : missed) {
    // A stop between pieces leaves the remaining rows as they are for a later pass.
    if (!flags_.RunFlag()) return;
    if (piece.nextTry > now) continue;
    if (persistence::KnownByChannelName(piece) && !NumberMissedChannel(&piece)) continue;
    // A channel number the recorder does not have at present is passed over, and its row stays
    // listed.
    if (piece.channel < server_.ChannelCount()) RetryMissedPiece(piece);
  }
  // Loaded again because the retries change the rows; the alert ends only if this call began with
  // pieces and none is left.
  std::vector<persistence::MissedPiece> left;
  persistence::LoadMissedPieces(context_.database, context_.server, &left);
  if (!missed.empty() && left.empty())
    ReportAlert(
        {"missed-pieces", context_.server, "no piece waits on the missed list any more", false});
}

// Gives a row known by channel name the index of the first channel with that name, in the database
// and in the caller's copy. Without a match the row stays unchanged and waits.
bool BackupPass::NumberMissedChannel(persistence::MissedPiece* missed) {
  for (int ch = 0; ch < server_.ChannelCount(); ++ch) {
    if (server_.ChannelName(ch) != missed->channelName) continue;
    // The numbered row first: a stop in between leaves the piece listed.
    const int byName = missed->channel;
    missed->channel = ch;
    persistence::SaveMissedPiece(context_.database, *missed);
    persistence::DeleteMissedPiece(context_.database, missed->server, byName, missed->piece);
    return true;
  }
  log_.Server(LOG_WARING, context_.server.c_str(), missed->channelName.c_str(),
              "Missed File(%s) Waits, The Recorder Has No Channel Of This Name.",
              missed->piece.c_str());
  return false;
}

// Finds the recorder's file that holds the piece, then downloads the piece again. The row is
// deleted when the piece lands, is already backed up or is gone from the recorder; a counted
// failure saves it with a later next try; any other end leaves it untouched.
void BackupPass::RetryMissedPiece(persistence::MissedPiece missed) {
  const LinkwellFunctions* lw = context_.device;
  const char* name = context_.server.c_str();
  const SYSTEMTIME dayStart = DayStartOf(missed.start);
  int files = 0;
  // A search that fails now is asked again by a later pass.
  if (lw->Linkwell_FindRecFile(context_.deviceId, missed.channel, LINKWELL_ALL_RECORD_TYPES,
                               dayStart, DayEndOf(missed.start), &files) < 0) {
    return;
  }
  RecFileInfo file;
  int index = 0;
  for (; index < files; ++index) {
    std::memset(&file, 0, sizeof file);
    // A failed read does not show that the piece is gone, so the row must stay.
    if (!lw->Linkwell_GetRecFileInfo(context_.deviceId, missed.channel, index, &file)) return;
    // The file must cover the whole piece: one from 9:30 to 10:30 holds a piece from 10:00 to
    // 10:10, one starting at 10:05 does not.
    if (platform::SystemTimeToTime(file.stStart) <= missed.start &&
        missed.end <= platform::SystemTimeToTime(file.stEnd)) {
      break;
    }
  }
  // Every file was read and none covers the piece, so further tries are pointless.
  if (index == files) {
    persistence::DeleteMissedPiece(context_.database, missed.server, missed.channel, missed.piece);
    log_.Server(LOG_ERROR, name, missed.channelName.c_str(),
                "Missed File(%s) Is No Longer On The Recorder, Lost After %d Tries !",
                missed.piece.c_str(), missed.tries);
    ReportAlert(
        {"pieces-lost", context_.server,
         "the missed piece " + missed.piece + " of channel " + std::to_string(missed.channel + 1) +
             " is no longer on the recorder: lost after " + std::to_string(missed.tries) + " tries",
         true});
    return;
  }
  // The span and cell come from the saved row, while the file index and start come from the search
  // just made.
  const Segment segment{platform::TimeToSystemTime(missed.start),
                        platform::TimeToSystemTime(missed.end),
                        static_cast<std::uint32_t>(missed.cell)};
  Piece piece =
      DescribePiece(missed.channel, missed.channelName, index, file.stStart, segment, dayStart);
  int result = ERROR_NO;
  // Disk trouble is no try of the piece; the pass meets it again.
  if (!ChoosePieceDirectory(&piece, std::string(), &result)) return;
  if (AlreadyBackedUp(piece)) {
    persistence::DeleteMissedPiece(context_.database, missed.server, missed.channel, missed.piece);
    return;
  }
  PieceDownload& download = lanes_.Download(0);
  if (!EnsurePieceDirectory(download, piece, &result)) return;
  const PieceDownload::Outcome outcome = download.Run(piece);
  if (outcome == PieceDownload::Outcome::kLanded) {
    persistence::DeleteMissedPiece(context_.database, missed.server, missed.channel, missed.piece);
    // The row counts only failed tries, so this successful one is added for the log.
    log_.Server(LOG_INFO, name, missed.channelName.c_str(), "Missed File(%s) Backed Up On Try %d.",
                piece.logName.c_str(), missed.tries + 1);
    return;
  }
  // Outcomes such as a stop or a low disk are not counted as tries of the piece.
  if (outcome != PieceDownload::Outcome::kFailed && outcome != PieceDownload::Outcome::kRefused &&
      outcome != PieceDownload::Outcome::kTimeout) {
    return;
  }
  ++missed.tries;
  missed.reason = ReasonOf(outcome);
  // Uses the count already raised, so this failure lengthens the pause.
  missed.nextTry = context_.environment->now() + MissedPause(missed.tries);
  persistence::SaveMissedPiece(context_.database, missed);
  log_.Server(LOG_WARING, name, missed.channelName.c_str(),
              "Missed File(%s) Failed Again (%s) On Try %d, Next Try In %lld s.",
              piece.logName.c_str(), missed.reason.c_str(), missed.tries,
              static_cast<long long>(MissedPause(missed.tries)));
}

}  // namespace engine
