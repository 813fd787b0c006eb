#include "engine/backup_pass.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/alert_facts.h"
#include "engine/engine_messages.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "storage/directory_path.h"

namespace engine {

namespace {

std::string ClockText(const SYSTEMTIME& st) {
  char text[32];
  std::snprintf(text, sizeof text, "%d:%d:%d", st.wHour, st.wMinute, st.wSecond);
  return text;
}

}  // namespace

BackupPass::BackupPass(const WorkerContext& context, const WorkerTiming& timing, PassServer& server,
                       WorkerFlags& flags, PieceDownload& download, RetryRecord& retries)
    : context_(context),
      timing_(timing),
      log_(context.environment->log),
      server_(server),
      flags_(flags),
      download_(download),
      retries_(retries) {}

void BackupPass::Run() {
  const char* name = context_.server.c_str();
  StatusBoard& status = *context_.environment->status;
  if (!flags_.RunFlag() || context_.deviceId == -1 || !server_.LoggedIn()) {
    flags_.SetState(THREAD_NORMAL_EXIT);
    return;
  }
  flags_.SetExitReason(THREAD_NORMAL_EXIT);
  const CalendarTime day = server_.BackupDay();
  // No release takes this day's folders while the pass writes into them.
  storage::DayHold hold;
  if (context_.storage) hold = context_.storage->HoldDay(day);
  const SYSTEMTIME dayStart = DayStartOf(day);
  const SYSTEMTIME dayEnd = DayEndOf(day);
  char dayText[24];
  std::snprintf(dayText, sizeof(dayText), "%04d-%02d-%02d", dayStart.wYear, dayStart.wMonth,
                dayStart.wDay);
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
  retries_.ForgetChannelsFrom(count);
  // A resume point of another day (the plan's dates were changed since)
  // says nothing about this one: its channels start from the first. A
  // channel of the day with a piece to fetch again comes first.
  const BackupProgress progress = server_.Progress();
  int channel = ProgressDay(progress) == DayStart(day) ? FirstChannel(progress, count) : 0;
  const int unfinished = retries_.FirstUnfinishedChannel();
  if (unfinished >= 0) channel = std::min(channel, unfinished);
  bool interrupted = false;
  for (; channel < count && flags_.RunFlag(); ++channel) {
    server_.RecordProgress(channel, false);
    channelUnfinished_ = false;
    const int result = DownloadChannel(channel, LINKWELL_ALL_RECORD_TYPES, dayStart, dayEnd);
    const bool finished = result == ERROR_NO && flags_.RunFlag() && !channelUnfinished_;
    retries_.SetChannelFinished(channel, finished);
    if (result == ERROR_NO) {
      // A stop may have cut the channel short: it stays recorded as started,
      // so the next pass, also after a restart of the engine, repeats it.
      if (!flags_.RunFlag()) {
        interrupted = true;
        break;
      }
      // So does a channel with a piece to fetch again.
      if (finished) server_.RecordProgress(channel, true);
      continue;
    }
    // A failed search is no day without recordings: the connection is gone.
    if (result == SERVER_DISCONNECT) {
      flags_.SetExitReason(SERVER_DISCONNECT);
      break;
    }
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
    server_.RecordProgress(left, false);
    if (exitReason == THREAD_NORMAL_EXIT && !interrupted) {
      log_.Server(LOG_WARING, name, "", "Backup Day Not Finished, %d File(s) To Download Again.",
                  retries_.PiecesToRetry());
    }
  }
  const bool dayDone = !interrupted && channel >= count && left < 0;
  status.EndPass(context_.server, WorkerStateName(exitReason), exitReason != THREAD_NORMAL_EXIT);
  if (exitReason == THREAD_NORMAL_EXIT && dayDone) server_.AdvanceBackupDay();
  flags_.SetState(exitReason);
}

int BackupPass::DownloadChannel(int channel, int recordType, const SYSTEMTIME& dayStart,
                                const SYSTEMTIME& dayEnd) {
  if (!context_.storage) return ERROR_OTHERS;
  const LinkwellFunctions* lw = context_.device;
  const std::string channelName = server_.ChannelName(channel);
  const char* name = context_.server.c_str();

  int files = 0;
  const int found = lw ? lw->Linkwell_FindRecFile(context_.deviceId, channel, recordType, dayStart,
                                                  dayEnd, &files)
                       : -1;
  if (found < 0) {
    log_.Server(LOG_ERROR, name, channelName.c_str(), "Search Record Files Fail!");
    return SERVER_DISCONNECT;
  }
  if (files <= 0) {
    log_.Server(LOG_NOTE, name, channelName.c_str(), "No Record!");
    return ERROR_NO;
  }
  std::size_t total = 0;
  std::vector<Segment> segments;
  for (int index = 0; index < files && flags_.RunFlag(); ++index) {
    RecFileInfo file;
    std::memset(&file, 0, sizeof file);
    if (!lw->Linkwell_GetRecFileInfo(context_.deviceId, channel, index, &file)) {
      log_.Server(LOG_ERROR, name, channelName.c_str(), "Search Record Files Fail!");
      return SERVER_DISCONNECT;
    }
    server_.SelectSegments(channel, file.wRecordType, file.stStart, file.stEnd, &segments);
    for (const Segment& segment : segments) {
      if (!flags_.RunFlag()) break;
      int result = ERROR_NO;
      if (!DownloadSegment(channel, channelName, index, file.stStart, segment, dayStart, &result)) {
        return result;
      }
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

bool BackupPass::DownloadSegment(int channel, const std::string& channelName, int fileIndex,
                                 const SYSTEMTIME& fileStart, const Segment& segment,
                                 const SYSTEMTIME& dayStart, int* result) {
  // A drive that runs low during the download frees room by the disk-full
  // policy, as one with no room at the start does, and the piece begins again.
  // Another drive with room takes it first; a day is released only when none has.
  std::string root;
  for (int release = 0; release <= storage::StorageManager::kMaxReleases; ++release) {
    std::string lowRoot;
    const bool goOn = DownloadPiece(channel, channelName, fileIndex, fileStart, segment, dayStart,
                                    root, result, &lowRoot);
    if (lowRoot.empty()) return goOn;
    const int status = context_.storage->MakeRoomAfterLowDisk(lowRoot, &root);
    if (status != storage::kDirectoryReady) {
      *result = status == storage::kDiskFullAlarm ? ERROR_DISK_BEEP : ERROR_DISK;
      return false;
    }
  }
  *result = ERROR_DISK;
  return false;
}

bool BackupPass::DownloadPiece(int channel, const std::string& channelName, int fileIndex,
                               const SYSTEMTIME& fileStart, const Segment& segment,
                               const SYSTEMTIME& dayStart, const std::string& root, int* result,
                               std::string* lowRoot) {
  Piece piece = DescribePiece(channel, channelName, fileIndex, fileStart, segment, dayStart);
  if (!ChoosePieceDirectory(&piece, root, result)) return false;
  if (AlreadyBackedUp(piece)) return true;
  if (retries_.GivenUp(piece.channel, piece.fileName)) return true;
  if (!EnsurePieceDirectory(piece, result)) return false;
  RemovePartialLeftovers(piece.directory);
  switch (download_.Run(piece)) {
    case PieceDownload::Outcome::kLanded:
      retries_.Landed(piece.channel, piece.fileName);
      ReportAlert({"disk-full", "", "a backup drive takes pieces again", false});
      return true;
    case PieceDownload::Outcome::kFailed:
      CountFailure(piece, "download failed");
      return true;
    case PieceDownload::Outcome::kSkipped:
      return true;
    case PieceDownload::Outcome::kOpenFailed:
      *result = ERROR_DISK;
      return false;
    case PieceDownload::Outcome::kRefused:
      CountFailure(piece, "playback refused");
      *result = FILE_DWONLOAD_ERROR;
      return false;
    case PieceDownload::Outcome::kStopped:
      *result = ERROR_NO;
      return false;
    case PieceDownload::Outcome::kTimeout:
      CountFailure(piece, "no data");
      *result = FILE_DWONLOAD_TIMEOUT;
      return false;
    case PieceDownload::Outcome::kDiskLow:
      // The disk's fault, not the recording's: no attempt is counted.
      *lowRoot = piece.directory.substr(0, 2);
      return false;
  }
  return false;
}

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

bool BackupPass::AlreadyBackedUp(const Piece& piece) {
  if (!context_.storage->BackupFileExists(piece.day, context_.server, piece.channelName,
                                          piece.fileName)) {
    return false;
  }
  log_.Server(LOG_WARING, context_.server.c_str(), piece.channelName.c_str(),
              "FileItem = %d file  %s already exist!", piece.fileIndex, piece.fileName.c_str());
  return true;
}

bool BackupPass::EnsurePieceDirectory(const Piece& piece, int* result) {
  if (platform::DirectoryExists(piece.directory)) return true;
  storage::CreateDirectoryPath(piece.directory);
  if (platform::DirectoryExists(piece.directory)) return true;
  log_.Server(LOG_ERROR, context_.server.c_str(), piece.channelName.c_str(), "CreateDir %s Fail.",
              piece.directory.c_str());
  *result = ERROR_DISK;
  return false;
}

void BackupPass::RemovePartialLeftovers(const std::string& directory) {
  if (!sweptDirectories_.insert(directory).second) return;
  for (const platform::DirEntry& entry : platform::ListDirectory(directory)) {
    if (entry.isDirectory || !IsPartialFileName(entry.name)) continue;
    platform::DeleteFile(platform::JoinPath(directory, entry.name));
  }
}

void BackupPass::CountFailure(const Piece& piece, const char* reason) {
  const int failures = retries_.CountFailure(piece.channel, piece.fileName);
  if (failures < RetryRecord::kPieceAttempts) {
    channelUnfinished_ = true;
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
  missed.nextTry = context_.environment->now() + MissedPause(failures);
  persistence::SaveMissedPiece(context_.database, missed);
  log_.Server(LOG_WARING, context_.server.c_str(), piece.channelName.c_str(),
              "File(%s) Kept In The Missed Pieces, Next Try In %lld s.", piece.logName.c_str(),
              static_cast<long long>(MissedPause(failures)));
  ReportAlert({"missed-pieces", context_.server,
               "pieces wait on the missed list, among them " + piece.fileName + " of channel " +
                   std::to_string(piece.channel + 1) + " (" + reason + "); they are tried again",
               true});
}

}  // namespace engine
