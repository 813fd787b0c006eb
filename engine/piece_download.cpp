/*
 * Turns a segment of a record file into a planned piece and fetches it from the recorder over one
 * playback. Run opens the work file, starts the playback and follows it to its end, then lands the
 * file or has it removed. Meanwhile the device library's thread brings the blocks to WriteData,
 * which writes them and enforces the byte limit. The two threads meet in the open file, its
 * counters and failure flags under fileLock_, and in countdown_, which a block refills and the
 * polling lowers. Where both locks are needed, fileLock_ is taken before dayFilesLock_.
 */
#include "engine/piece_download.h"

#include <algorithm>

#include "engine/login_report.h"
#include "offsite/offsite_copy.h"
#include "platform/files.h"
#include "storage/backup_file_name.h"
#include "storage/free_space.h"

namespace engine {

namespace {

// Takes the first two characters of the path, "D:" for a piece on drive D, so PlacePiece must have
// set the path; before that the result is empty.
std::string DriveOf(const Piece& piece) {
  return piece.path.substr(0, 2);
}

}  // namespace

Piece DescribePiece(int channel, const std::string& channelName, int fileIndex,
                    const SYSTEMTIME& fileStart, const Segment& segment,
                    const SYSTEMTIME& dayStart) {
  Piece piece;
  piece.channel = channel;
  piece.channelName = channelName;
  piece.fileIndex = fileIndex;
  piece.day = platform::SystemTimeToTime(dayStart);
  const CalendarTime segmentStart = platform::SystemTimeToTime(segment.start);
  const CalendarTime segmentEnd = platform::SystemTimeToTime(segment.end);
  const int cell = static_cast<int>(segment.cellValue);
  // For 08:00:00 to 08:00:59 on 1 December 2026 with RECORD_ALL, these are
  // 20261201080000-20261201080059-1.mp4 and the same name ending in -all.mp4.
  piece.fileName = storage::BackupFileName(segmentStart, segmentEnd, cell, false);
  piece.logName = storage::BackupFileName(segmentStart, segmentEnd, cell, true);
  const CalendarTime fileStartTime = platform::SystemTimeToTime(fileStart);
  piece.start = segmentStart;
  piece.end = segmentEnd;
  piece.cell = cell;
  // Offsets count from the start of the record file, not of the day: a file from 07:59:30 and a
  // segment from 08:00:00 to 08:00:59 give 30 and 89.
  piece.startOffset = static_cast<long>(segmentStart - fileStartTime);
  piece.endOffset = static_cast<long>(segmentEnd - fileStartTime);
  return piece;
}

void PlacePiece(Piece* piece, const std::string& directory) {
  piece->directory = directory;
  piece->path = directory + piece->fileName;
}

long PieceSeconds(const Piece& piece) {
  // Offsets 30 and 89 make 60 seconds, and equal offsets make one.
  return piece.endOffset - piece.startOffset + 1;
}

// The timing is copied, so a later change to the caller's timing does not reach this download;
// context, flags, router and lock are kept as references.
PieceDownload::PieceDownload(const WorkerContext& context, const WorkerTiming& timing,
                             const WorkerFlags& flags, PlaybackRouter& router,
                             platform::Mutex& dayFilesLock)
    : context_(context),
      timing_(timing),
      flags_(flags),
      router_(router),
      dayFilesLock_(dayFilesLock),
      countdown_(timing.pollsWithoutData),
      curBackupFile_(timing.syncPieces) {}

PieceDownload::~PieceDownload() {
  CloseCurBackupFile();
}

PieceDownload::Outcome PieceDownload::Run(const Piece& piece) {
  const EngineLog& log = context_.environment->log;
  // Checked before a file is opened or a status entry begun, so a skipped piece has nothing to
  // undo. Equal offsets pass as a piece of one second.
  if (piece.endOffset < piece.startOffset) {
    log.Server(LOG_ERROR, context_.server.c_str(), piece.channelName.c_str(),
               "File(%s) End time more than start time !", piece.logName.c_str());
    return Outcome::kSkipped;
  }
  // The file is opened before the playback starts, because WriteData drops blocks that come while
  // no file is open.
  if (!OpenPartialFile(piece)) return Outcome::kOpenFailed;
  context_.environment->status->BeginPiece(context_.server, piece.channel, piece.channelName,
                                           piece.logName);
  long handle = -1;
  if (!StartPlayback(piece, &handle)) {
    context_.environment->status->LeavePiece(context_.server, piece.channel, piece.logName);
    return Outcome::kRefused;
  }
  const Outcome outcome = Follow(piece, handle);
  // The handle is forgotten only after Follow, so late blocks can still be routed here while the
  // piece is being judged.
  router_.Forget(handle);
  // A judged piece has left with its end.
  context_.environment->status->LeavePiece(context_.server, piece.channel, piece.logName);
  return outcome;
}

// Maps the way the wait ended to an outcome. A stop, a time-out and a low disk return early,
// without LogPieceEnd; a negative status and too much data go through LandPiece with false and
// come out as kFailed.
PieceDownload::Outcome PieceDownload::Follow(const Piece& piece, long handle) {
  const WaitEnd end = WaitForPlayback(piece, handle);
  if (end == WaitEnd::kStopped || end == WaitEnd::kTimeout) {
    AbandonPiece(piece, end);
    return end == WaitEnd::kTimeout ? Outcome::kTimeout : Outcome::kStopped;
  }
  LogBoundReached(piece, end);
  if (end == WaitEnd::kDiskLow) {
    // The verdict is already known here; the call is made to stop the playback and shut the file
    // to late blocks.
    JudgePiece(handle, false);
    CloseCurBackupFile();
    return Outcome::kDiskLow;
  }
  const bool complete = LandPiece(piece, JudgePiece(handle, end == WaitEnd::kComplete));
  LogPieceEnd(piece, complete);
  return complete ? Outcome::kLanded : Outcome::kFailed;
}

bool PieceDownload::OpenPartialFile(const Piece& piece) {
  {
    platform::LockGuard guard(fileLock_);
    // The piece's seconds times the highest rate, so 60 seconds at 1 byte per second allow 60
    // bytes. The cast comes before the multiplication, which makes the product 64 bits wide.
    byteLimit_ = static_cast<std::uint64_t>(PieceSeconds(piece)) * timing_.maxBytesPerSecond;
  }
  for (int attempt = 0; attempt < timing_.openAttempts; ++attempt) {
    if (OpenCurBackupFile(piece)) return true;
  }
  context_.environment->log.Server(LOG_ERROR, context_.server.c_str(), piece.channelName.c_str(),
                                   "OpenCurBackupFile() Fail.");
  return false;
}

bool PieceDownload::StartPlayback(const Piece& piece, long* handle) {
  const LinkwellFunctions* lw = context_.device;
  // Cleared first, so that a count from an earlier refused piece is not read as belonging to this
  // one.
  othersPlaying_ = 0;
  *handle = router_.Start(
      this,
      [&] {
        return lw->Linkwell_PlayBackByFileIndex(
            context_.deviceId, piece.channel, piece.fileIndex, static_cast<int>(piece.startOffset),
            static_cast<int>(piece.endOffset), 0, context_.slot);
      },
      &othersPlaying_);
  // Zero is a valid handle; only a negative one means the playback was refused.
  if (*handle >= 0) return true;
  // With other playbacks running it may be the recorder's limit of them,
  // which the pass takes up.
  if (othersPlaying_ == 0) {
    context_.environment->log.Server(LOG_ERROR, context_.server.c_str(), piece.channelName.c_str(),
                                     "File Download Error,Restart Current Backup Plan.");
  }
  CloseCurBackupFile();
  return false;
}

void PieceDownload::AbandonPiece(const Piece& piece, WaitEnd end) {
  CloseCurBackupFile();
  if (end == WaitEnd::kTimeout) {
    context_.environment->log.Server(LOG_ERROR, context_.server.c_str(), piece.channelName.c_str(),
                                     "File Download Timeout,Restart Current Backup Plan.");
  } else {
    // The pass may still end as a normal one: the piece is not lost, and
    // the operator is told so.
    context_.environment->log.Server(LOG_WARING, context_.server.c_str(), piece.channelName.c_str(),
                                     "[%s] %s Download Cut Short By The Stop, To Download Again.",
                                     DriveOf(piece).c_str(), piece.logName.c_str());
    // The pause follows a stop only; a time-out returns at once.
    platform::Sleep(timing_.pauseMs);
  }
}

bool PieceDownload::JudgePiece(long handle, bool reportedComplete) {
  // The file stays open during this pause, so blocks still on their way when the last poll
  // answered are written.
  platform::Sleep(timing_.pauseMs);
  context_.device->Linkwell_PlayBackControl(handle, LINKWELL_PLAYBACK_STOP);
  // Shut first: a block that comes late is either in the file or counted
  // as lost before the piece is judged.
  platform::LockGuard guard(fileLock_);
  fileOpen_ = false;
  // A report of 100 percent is not enough: a block can fail or pass the limit after the last poll,
  // where WaitForPlayback no longer looks.
  return reportedComplete && !writeFailed_ && !overLimit_;
}

bool PieceDownload::LandPiece(const Piece& piece, bool complete) {
  storage::PieceEnd end = storage::PieceEnd::kNotOpen;
  {
    platform::LockGuard guard(fileLock_);
    if (!complete) {
      curBackupFile_.Abandon();
      return false;
    }
    // Finish writes to the day's manifest, which other downloads of the server share. The order,
    // fileLock_ and then this lock, is the same as in OpenCurBackupFile; taking them the other way
    // round in one place could deadlock.
    platform::LockGuard day(dayFilesLock_);
    end = curBackupFile_.Finish();
  }
  if (end != storage::PieceEnd::kLanded) {
    context_.environment->log.Server(LOG_ERROR, context_.server.c_str(), piece.channelName.c_str(),
                                     "[%s] %s Cannot Be Made Durable (%s) !",
                                     DriveOf(piece).c_str(), piece.logName.c_str(),
                                     storage::PieceEndName(end));
    return false;
  }
  // On the disk for good: only now may anything call it saved.
  offsite::QueuePiece(piece.path);
  return true;
}

void PieceDownload::LogPieceEnd(const Piece& piece, bool complete) {
  context_.environment->status->EndPiece(context_.server, piece.channel, piece.logName, complete);
  const EngineLog& log = context_.environment->log;
  const std::string drive = DriveOf(piece);
  if (complete) {
    log.Server(LOG_INFO, context_.server.c_str(), piece.channelName.c_str(),
               "[%s] %s Download Success !", drive.c_str(), piece.logName.c_str());
  } else {
    log.Server(LOG_ERROR, context_.server.c_str(), piece.channelName.c_str(),
               "[%s] %s Download Fail !", drive.c_str(), piece.logName.c_str());
  }
  // Why the playback failed, or what a landed piece lost on the way, where
  // the device library tells.
  const std::string report = PlaybackReport(*context_.device, context_.deviceId);
  if (!report.empty()) {
    log.Server(LOG_WARING, context_.server.c_str(), piece.channelName.c_str(), "[%s] %s: %s.",
               drive.c_str(), piece.logName.c_str(), report.c_str());
  }
}

// Polls until the percentage leaves the range 0 to 99 or a bound is reached. The bounds are
// checked in a fixed order after each pause: silence, bytes, free space. The run flag is read at
// the top of each round.
PieceDownload::WaitEnd PieceDownload::WaitForPlayback(const Piece& piece, long handle) {
  const LinkwellFunctions* lw = context_.device;
  const std::string drive = DriveOf(piece);
  int percent = 0;
  // If this first poll already answers 100 or a negative value, the loop is skipped and the piece
  // is judged at once.
  lw->Linkwell_GetPlaybackStatus(handle, LINKWELL_STATUS_PERCENT, &percent, 0);
  countdown_ = timing_.pollsWithoutData;
  WaitEnd end = WaitEnd::kComplete;
  while (percent >= 0 && percent < 100) {
    if (!flags_.RunFlag()) {
      end = WaitEnd::kStopped;
      break;
    }
    lw->Linkwell_GetPlaybackStatus(handle, LINKWELL_STATUS_PERCENT, &percent, 0);
    context_.environment->status->SetPercent(context_.server, piece.channel, piece.logName,
                                             percent);
    // Leaves before the countdown and the other bounds, so a playback that has just finished is
    // not turned into a time-out.
    if (percent < 0 || percent >= 100) break;
    platform::Sleep(timing_.pollMs);
    // fetch_sub returns the old count, so one less is the new one. With pollsWithoutData at 3,
    // silent polls bring it to 2, 1 and 0, and the third ends the wait; a block in between sets it
    // back to 3.
    if (countdown_.fetch_sub(1) - 1 <= 0) {
      end = WaitEnd::kTimeout;
      break;
    }
    if (OverLimit()) {
      end = WaitEnd::kTooMuchData;
      break;
    }
    std::uint64_t freeBytes = 0;
    // A drive whose free space cannot be read counts as low too.
    if (context_.storage->FreeSpace(drive, freeBytes) != 0 || !storage::HasRoom(freeBytes)) {
      end = WaitEnd::kDiskLow;
      break;
    }
  }
  // end starts as kComplete and is changed only by a break with a reason, so a negative status has
  // to be told apart here.
  if (end == WaitEnd::kComplete && percent < 0) end = WaitEnd::kFailed;
  if (end != WaitEnd::kComplete && end != WaitEnd::kFailed) {
    // After a stop or a time-out this is the only stop command sent, since Follow then does not
    // call JudgePiece.
    lw->Linkwell_PlayBackControl(handle, LINKWELL_PLAYBACK_STOP);
  }
  return end;
}

bool PieceDownload::OverLimit() {
  platform::LockGuard guard(fileLock_);
  return overLimit_;
}

void PieceDownload::LogBoundReached(const Piece& piece, WaitEnd end) {
  const char* text = nullptr;
  switch (end) {
    case WaitEnd::kTooMuchData:
      text = "[%s] %s More Data Than Its Length Can Hold, Download Stopped !";
      break;
    case WaitEnd::kDiskLow:
      text = "[%s] %s Disk Space Below The Limit, Download Stopped !";
      break;
    default:
      return;
  }
  const std::string drive = DriveOf(piece);
  context_.environment->log.Server(LOG_ERROR, context_.server.c_str(), piece.channelName.c_str(),
                                   text, drive.c_str(), piece.logName.c_str());
}

bool PieceDownload::PrepareFolder(const std::string& directory) {
  platform::LockGuard guard(fileLock_);
  return curBackupFile_.PrepareFolder(directory);
}

bool PieceDownload::OpenCurBackupFile(const Piece& piece) {
  platform::LockGuard guard(fileLock_);
  bool begun = false;
  {
    platform::LockGuard day(dayFilesLock_);
    begun = curBackupFile_.Begin(piece.directory, piece.fileName);
  }
  if (!begun) {
    fileOpen_ = false;
    context_.environment->log.Server(
        LOG_ERROR, context_.server.c_str(), "",
        "OpenCurBackupFile() m_CurBackupFile.m_hFile == NULL. Error Code %d",
        platform::GetLastError());
    return false;
  }
  // Reset for each new file, so that a failed or oversized piece does not condemn the next one on
  // the same download.
  writeFailed_ = false;
  overLimit_ = false;
  bytesWritten_ = 0;
  fileOpen_ = true;
  return true;
}

// Also runs with no piece open, for example from the destructor after a piece has landed.
void PieceDownload::CloseCurBackupFile() {
  platform::LockGuard guard(fileLock_);
  fileOpen_ = false;
  curBackupFile_.Abandon();
}

void PieceDownload::WriteData(const void* data, std::size_t size) {
  platform::LockGuard guard(fileLock_);
  if (!fileOpen_ || !curBackupFile_.IsOpen()) return;
  // Refilled before the failure checks, so dropped blocks count as a sign of life too: after a
  // failed write the playback runs on to its end and is judged there, not timed out.
  countdown_ = timing_.pollsWithoutData;
  // After a lost block the piece is discarded anyway; later blocks are
  // dropped without another try.
  if (writeFailed_ || overLimit_) return;
  // No more than the piece's length can hold: a recorder that sends on is
  // cut off there.
  if (size > byteLimit_ - bytesWritten_) {
    overLimit_ = true;
    return;
  }
  // Counted before the write, so a block whose write fails is in the totals as well.
  bytesWritten_ += size;
  context_.environment->status->AddBytes(context_.server, size);
  if (!curBackupFile_.Write(data, size)) {
    writeFailed_ = true;
    context_.environment->log.Server(LOG_ERROR, context_.server.c_str(), "", "Write() Fail.");
  }
}

}  // namespace engine
