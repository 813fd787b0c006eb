/*
 * Takes one server through a single backup day: pieces that fail the check are set aside, missed
 * ones are tried again, then the channels are searched in order and their segments handed out as
 * jobs. Run decides the outcome; DownloadChannel only hands out work, and a piece that must end
 * the pass reports through passEnd_, which the loops look at between pieces. The tally and the
 * retry record settle where the next pass resumes. Run does not reset passEnd_, interrupted_ or
 * sweptDirectories_, so each pass needs an object of its own.
 */
#include "engine/backup_pass.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "engine/alert_facts.h"
#include "engine/engine_messages.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "storage/directory_name.h"
#include "storage/piece_writer.h"
#include "storage/untrusted_pieces.h"

namespace engine {

namespace {

// Numbers are not padded: 09:05:03 comes out as "9:5:3". Returning a string gives the two calls in
// one log line separate buffers.
std::string ClockText(const SYSTEMTIME& st) {
  char text[32];
  std::snprintf(text, sizeof text, "%d:%d:%d", st.wHour, st.wMinute, st.wSecond);
  return text;
}

}  // namespace

BackupPass::BackupPass(const WorkerContext& context, const WorkerTiming& timing, PassServer& server,
                       WorkerFlags& flags, PieceLanes& lanes, RetryRecord& retries)
    : context_(context),
      timing_(timing),
      log_(context.environment->log),
      server_(server),
      flags_(flags),
      lanes_(lanes),
      retries_(retries) {}

void BackupPass::Run(bool* everyDayChecked) {
  const char* name = context_.server.c_str();
  StatusBoard& status = *context_.environment->status;
  // Leaving here touches neither the status board nor *everyDayChecked, so the check over every
  // day stays due for the next pass that gets through.
  if (!flags_.RunFlag() || context_.deviceId == -1 || !server_.LoggedIn()) {
    flags_.SetState(THREAD_NORMAL_EXIT);
    return;
  }
  // Set before any work, so that a reason left by an earlier pass cannot decide at the end whether
  // the day advances.
  flags_.SetExitReason(THREAD_NORMAL_EXIT);
  // Before anything on disk counts as backed up: every day at the first pass
  // of the worker, the pass's day at each one after.
  SetAsideUntrustedPieces(!*everyDayChecked);
  *everyDayChecked = true;
  // Read only after the set-aside step, which may have moved the server back: with day 10 in
  // progress and a damaged piece on day 7, this pass works on day 7.
  const CalendarTime day = server_.BackupDay();
  // No release takes this day's folders while the pass writes into them.
  storage::DayHold hold;
  // The hold lasts until Run returns and so covers the pieces still in flight during the final
  // drain. Without storage it stays empty, and DownloadChannel then refuses with ERROR_OTHERS.
  if (context_.storage) hold = context_.storage->HoldDay(day);
  const SYSTEMTIME dayStart = DayStartOf(day);
  const SYSTEMTIME dayEnd = DayEndOf(day);
  char dayText[24];
  std::snprintf(dayText, sizeof(dayText), "%04d-%02d-%02d", dayStart.wYear, dayStart.wMonth,
                dayStart.wDay);
  // From here on both ways out of Run call EndPass, so the board is not left showing a pass that
  // is over.
  status.BeginPass(context_.server, dayText);
  if (context_.environment->now) {
    const long behind = DaysBehind(day, context_.environment->now());
    ReportAlert({"behind", context_.server,
                 behind > 0 ? "backing up " + std::string(dayText) + ", " + std::to_string(behind) +
                                  " days behind"
                            : "caught up: backing up " + std::string(dayText),
                 behind > 0, behind});
  }
  log_.Server(LOG_INFO, name, "", "****** Backup Plan Begin ,Date: %d-%d-%d, time:[%s-%s]",
              dayStart.wYear, dayStart.wMonth, dayStart.wDay, ClockText(dayStart).c_str(),
              ClockText(dayEnd).c_str());

  RetryMissedPieces();
  retries_.BeginDay(day);
  const int count = server_.ChannelCount();
  // Has to come before FirstUnfinishedChannel is asked: an entry at or above count is out of the
  // loop's reach and would keep the day open.
  retries_.ForgetChannelsFrom(count);
  // A resume point of another day (the plan's dates were changed since)
  // says nothing about this one: its channels start from the first. A
  // channel of the day with a piece to fetch again comes first.
  const BackupProgress progress = server_.Progress();
  int channel = ProgressDay(progress) == DayStart(day) ? FirstChannel(progress, count) : 0;
  const int unfinished = retries_.FirstUnfinishedChannel();
  // With a resume point at channel 5 and a piece left over in channel 2, the pass starts at 2.
  // Pieces of the channels between that are already on disk are skipped by AlreadyBackedUp.
  if (unfinished >= 0) channel = std::min(channel, unfinished);
  tally_ = std::make_unique<ChannelTally>(channel);
  for (; channel < count && flags_.RunFlag() && !Ending(); ++channel) {
    // Recorded as not done before the search, so that a restart in the middle comes back to this
    // channel instead of passing over it.
    if (tally_->Begin(channel)) server_.RecordProgress(channel, false);
    const int result = DownloadChannel(channel, LINKWELL_ALL_RECORD_TYPES, dayStart, dayEnd);
    // Sealed only after the last piece was handed out; until then, that all pieces so far have
    // ended does not mean the channel is complete.
    tally_->Seal(channel, result);
    CloseChannels();
    // A failed search is no day without recordings: the connection is gone.
    if (result == SERVER_DISCONNECT) {
      // The pass still drains its pieces and takes the ordinary way out below, but this reason
      // keeps the day from advancing and makes BackupServer::CheckWorker log out for a fresh
      // start.
      flags_.SetExitReason(SERVER_DISCONNECT);
      break;
    }
    if (result != ERROR_NO) {
      // The first cause wins: a state set by a piece earlier is not replaced by the result of the
      // search.
      if (passEnd_ == ERROR_NO) passEnd_ = result;
      break;
    }
  }
  // The pieces still in flight end before the pass does.
  RunQueue(true);
  // Read after the drain, because ends taken back there can still change it.
  const bool interrupted = interrupted_;
  // This way out returns before the resume and advance steps, so the server stays on the same day.
  if (passEnd_ != ERROR_NO) {
    const int result = passEnd_;
    flags_.SetState(result);
    status.EndPass(context_.server, WorkerStateName(result), true);
    if (result == ERROR_DISK || result == ERROR_DISK_BEEP)
      ReportAlert({"disk-full", "",
                   result == ERROR_DISK_BEEP
                       ? "no backup drive has room: the backup stopped and the alarm sounded"
                       : "no backup drive has room, or one cannot be written: the backup stopped",
                   true});
    if (result == ERROR_DISK) {
      log_.Server(LOG_ERROR, name, "",
                  "****** Backup Plan End : ERROR_DISK. Please Check Disk!!,Date: %d-%d-%d",
                  dayStart.wYear, dayStart.wMonth, dayStart.wDay);
    } else {
      log_.Server(LOG_ERROR, name, "", "****** Backup Plan End (%s), Date: %d-%d-%d",
                  WorkerStateName(result), dayStart.wYear, dayStart.wMonth, dayStart.wDay);
    }
    return;
  }
  const int exitReason = flags_.ExitReason();
  log_.Server(LOG_INFO, name, "", "****** Backup Plan End (%s), Date: %d-%d-%d",
              WorkerStateName(exitReason), dayStart.wYear, dayStart.wMonth, dayStart.wDay);
  // A day is done only when every piece of every channel is on disk (or was
  // given up); a pass cut short has not finished it either. The next pass
  // resumes at the first channel left.
  const int left = retries_.FirstUnfinishedChannel();
  if (left >= 0) {
    // Example: the loop went through all 8 channels but channel 3 has a failed piece; the resume
    // point goes back to 3, marked not done.
    server_.RecordProgress(left, false);
    if (exitReason == THREAD_NORMAL_EXIT && !interrupted) {
      log_.Server(LOG_WARING, name, "", "Backup Day Not Finished, %d File(s) To Download Again.",
                  retries_.PiecesToRetry());
    }
  }
  // All three tests are needed. A stop during channel 5 of 8 leaves channel below count, but a
  // stop during the last one still lets the loop count up to 8, and then only interrupted tells
  // that pieces were left out.
  const bool dayDone = !interrupted && channel >= count && left < 0;
  status.EndPass(context_.server, WorkerStateName(exitReason), exitReason != THREAD_NORMAL_EXIT);
  if (exitReason == THREAD_NORMAL_EXIT && dayDone) server_.AdvanceBackupDay();
  // Last on purpose: once the state is no longer THREAD_RUN, StopBackup stops waiting and Monitor
  // may start the next pass, so the day and the progress must be settled by now.
  flags_.SetState(exitReason);
}

int BackupPass::DownloadChannel(int channel, int recordType, const SYSTEMTIME& dayStart,
                                const SYSTEMTIME& dayEnd) {
  if (!context_.storage) return ERROR_OTHERS;
  const LinkwellFunctions* lw = context_.device;
  const std::string channelName = server_.ChannelName(channel);
  const char* name = context_.server.c_str();

  int files = 0;
  // Without the library the search counts as failed. The return below therefore also guarantees
  // that lw is not null in the loop over the files.
  const int found = lw ? lw->Linkwell_FindRecFile(context_.deviceId, channel, recordType, dayStart,
                                                  dayEnd, &files)
                       : -1;
  if (found < 0) {
    log_.Server(LOG_ERROR, name, channelName.c_str(), "Search Record Files Fail!");
    return SERVER_DISCONNECT;
  }
  // A day without recordings is a success, so the channel can close and the day can advance.
  if (files <= 0) {
    log_.Server(LOG_NOTE, name, channelName.c_str(), "No Record!");
    return ERROR_NO;
  }
  std::size_t total = 0;
  std::vector<Segment> segments;
  // A stop ends the channel with the count of its files; a piece that
  // ended the pass ends it without, as its state says what happened.
  for (int index = 0; index < files && flags_.RunFlag(); ++index) {
    // Dispatch may take back ends on this thread, so passEnd_ can change between two pieces.
    // ERROR_NO is right here, as Run reads passEnd_ itself.
    if (passEnd_ != ERROR_NO) return ERROR_NO;
    RecFileInfo file;
    std::memset(&file, 0, sizeof file);
    if (!lw->Linkwell_GetRecFileInfo(context_.deviceId, channel, index, &file)) {
      log_.Server(LOG_ERROR, name, channelName.c_str(), "Search Record Files Fail!");
      return SERVER_DISCONNECT;
    }
    server_.SelectSegments(channel, file.wRecordType, file.stStart, file.stEnd, &segments);
    for (const Segment& segment : segments) {
      if (!flags_.RunFlag()) break;
      if (passEnd_ != ERROR_NO) return ERROR_NO;
      Job job;
      // The file's real start goes along with the segment: a file from 23:00 to 01:00 gives the
      // second day a segment from 00:00, and that it lies 3600 seconds into the file follows only
      // from file.stStart.
      job.piece = DescribePiece(channel, channelName, index, file.stStart, segment, dayStart);
      Dispatch(std::move(job));
    }
    total += segments.size();
  }
  if (total > 0) {
    log_.Server(LOG_INFO, name, channelName.c_str(), "Total Download Files %d",
                static_cast<int>(total));
  } else {
    log_.Server(LOG_NOTE, name, channelName.c_str(), "No Record!");
  }
  return ERROR_NO;
}

// Asks storage for a folder and places the piece there; on failure the piece stays as it was. The
// two failures differ after the pass: CheckWorker starts again on ERROR_DISK but has no test for
// ERROR_DISK_BEEP.
bool BackupPass::ChoosePieceDirectory(Piece* piece, const std::string& root, int* result) {
  std::string directory;
  const int status = context_.storage->GetBackupDirectory(piece->day, context_.server,
                                                          piece->channelName, directory, root);
  if (status == storage::kDiskFullAlarm) {
    *result = ERROR_DISK_BEEP;
    return false;
  }
  if (status != storage::kDirectoryReady) {
    *result = ERROR_DISK;
    return false;
  }
  PlacePiece(piece, directory);
  return true;
}

// Finding the file is enough to skip the piece, because Run has set aside what the manifests do
// not vouch for before the first piece is placed.
bool BackupPass::AlreadyBackedUp(const Piece& piece) {
  if (!context_.storage->BackupFileExists(piece.day, context_.server, piece.channelName,
                                          piece.fileName)) {
    return false;
  }
  log_.Server(LOG_WARING, context_.server.c_str(), piece.channelName.c_str(),
              "FileItem = %d file  %s already exist!", piece.fileIndex, piece.fileName.c_str());
  return true;
}

// A folder that cannot be made is reported as ERROR_DISK, the same result as a drive without room.
bool BackupPass::EnsurePieceDirectory(PieceDownload& download, const Piece& piece, int* result) {
  if (download.PrepareFolder(piece.directory)) return true;
  log_.Server(LOG_ERROR, context_.server.c_str(), piece.channelName.c_str(), "CreateDir %s Fail.",
              piece.directory.c_str());
  *result = ERROR_DISK;
  return false;
}

void BackupPass::RemovePartialLeftovers(const std::string& directory) {
  // Each directory is swept once per pass. A second sweep would delete the partial files of this
  // pass's own downloads, so the first must come before any download into the directory.
  if (!sweptDirectories_.insert(directory).second) return;
  for (const platform::DirEntry& entry : platform::ListDirectory(directory)) {
    if (entry.isDirectory || !storage::IsPartialFileName(entry.name)) continue;
    platform::DeleteFile(platform::JoinPath(directory, entry.name));
  }
}

void BackupPass::SetAsideUntrustedPieces(bool everyDay) {
  if (!context_.storage) return;
  const std::vector<storage::SetAsidePiece> pieces = storage::SetAsideUntrustedPieces(
      context_.server,
      everyDay ? std::nullopt : std::optional<CalendarTime>(DayStart(server_.BackupDay())));
  const int count = server_.ChannelCount();
  std::optional<std::pair<CalendarTime, int>> earliest;
  for (const storage::SetAsidePiece& piece : pieces) {
    // A folder name that matches no channel falls back to channel 0, which makes the day start
    // over from its first channel.
    int channel = 0;
    for (int ch = 0; ch < count; ++ch) {
      if (storage::SafeDirectoryName(server_.ChannelName(ch)) == piece.finding.channel)
        channel = ch;
    }
    const std::string channelName = server_.ChannelName(channel);
    const char* fault = storage::PieceFaultName(piece.finding.fault);
    if (piece.asideName.empty()) {
      log_.Server(LOG_ERROR, context_.server.c_str(), channelName.c_str(),
                  "File %s Not Backed Up (%s) And Cannot Be Moved Aside !", piece.path.c_str(),
                  fault);
      // A file that could not be moved does not count towards the point the server is moved back
      // to.
      continue;
    }
    log_.Server(LOG_WARING, context_.server.c_str(), channelName.c_str(),
                "File %s Not Backed Up (%s), Moved Aside As %s, To Download Again.",
                piece.path.c_str(), fault, piece.asideName.c_str());
    // Pairs compare by day first, then by channel: day 3, channel 7 comes before day 4, channel 1.
    // One move to the smallest is enough, since the passes go forward from there over the later
    // ones.
    if (!earliest || std::make_pair(piece.day, channel) < *earliest)
      earliest = {piece.day, channel};
  }
  if (earliest) server_.MoveBackTo(earliest->first, earliest->second);
  if (!pieces.empty()) {
    ReportAlert({"verify-damage", context_.server,
                 std::to_string(pieces.size()) +
                     " backed-up piece(s) found damaged or unlisted, set aside to download again",
                 true});
  }
}

// Needs tally_, so it must not be reached before Run has created it. Below the limit the channel
// is marked unfinished, which holds the day; at the limit it is not, so the day can advance while
// the missed list keeps the piece.
void BackupPass::CountFailure(const Piece& piece, const char* reason) {
  const int failures = retries_.CountFailure(piece.channel, piece.fileName);
  if (failures < RetryRecord::kPieceAttempts) {
    tally_->MarkUnfinished(piece.channel);
    return;
  }
  // One broken recording must not hold the server back for good, nor may
  // it be lost without a word: the list keeps it for later passes.
  log_.Server(LOG_ERROR, context_.server.c_str(), piece.channelName.c_str(),
              "File(%s) Download Failed %d Times, Given Up !", piece.logName.c_str(), failures);
  persistence::MissedPiece missed;
  missed.server = context_.server;
  missed.channel = piece.channel;
  missed.channelName = piece.channelName;
  missed.piece = piece.fileName;
  missed.start = piece.start;
  missed.end = piece.end;
  missed.cell = piece.cell;
  missed.reason = reason;
  missed.tries = failures;
  // An absolute time, the present plus a pause in seconds that depends on the number of tries.
  missed.nextTry = context_.environment->now() + MissedPause(failures);
  persistence::SaveMissedPiece(context_.database, missed);
  log_.Server(LOG_WARING, context_.server.c_str(), piece.channelName.c_str(),
              "File(%s) Kept In The Missed Pieces, Next Try In %lld s.", piece.logName.c_str(),
              static_cast<long long>(MissedPause(failures)));
  // Channels count from 0 inside and from 1 in the text, so channel 0 is reported as 1.
  ReportAlert({"missed-pieces", context_.server,
               "pieces wait on the missed list, among them " + piece.fileName + " of channel " +
                   std::to_string(piece.channel + 1) + " (" + reason + "); they are tried again",
               true});
}

}  // namespace engine
