#include "engine/cfg_backup_thread.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/backup_manager.h"
#include "engine/backup_progress.h"
#include "engine/backup_server.h"
#include "engine/channel_folder.h"
#include "engine/engine_messages.h"
#include "engine/linkwell_binding.h"
#include "engine/server_status.h"
#include "offsite/offsite_copy.h"
#include "persistence/system_log.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/sync.h"
#include "storage/backup_file_name.h"
#include "storage/directory_path.h"
#include "storage/free_space.h"
#include "storage/storage_manager.h"

namespace engine {

namespace {

using persistence::LOG_ERROR;
using persistence::LOG_INFO;
using persistence::LOG_NOTE;
using persistence::LOG_WARING;
using persistence::TheSystemLog;

std::string ClockText(const SYSTEMTIME& st) {
  char text[32];
  std::snprintf(text, sizeof text, "%d:%d:%d", st.wHour, st.wMinute, st.wSecond);
  return text;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

constexpr const char* kPartialSuffix = ".partial";

}  // namespace

CCfgBackupThread::CCfgBackupThread(BackupServer* server, const WorkerTiming& timing)
    : server_(server), timing_(timing), countdown_(timing.pollsWithoutData) {}

CCfgBackupThread::~CCfgBackupThread() {
  PostQuit();
  thread_.Join(platform::INFINITE);
  CloseCurBackupFile();
}

bool CCfgBackupThread::Start() {
  return thread_.Start([this](const platform::MSG& msg) {
    if (msg.message == WM_BACKUP_START) RunPass();
  });
}

bool CCfgBackupThread::PostStart() {
  return platform::PostThreadMessage(thread_.ThreadId(), WM_BACKUP_START, 0, 0) != 0;
}

void CCfgBackupThread::PostQuit() {
  platform::PostThreadMessage(thread_.ThreadId(), platform::WM_QUIT, 0, 0);
}

bool CCfgBackupThread::Join(platform::DWORD timeoutMs) {
  return thread_.Join(timeoutMs);
}

void CCfgBackupThread::SetState(int state) {
  state_ = state;
  server_->ReportWorkerState();
}

void CCfgBackupThread::MarkRunning() {
  state_ = THREAD_RUN;
}

std::string CCfgBackupThread::PartialFileName(const std::string& backupName) {
  std::string stem = backupName;
  if (EndsWith(stem, ".mp4")) stem.resize(stem.size() - 4);
  return "~" + stem + kPartialSuffix;
}

void CCfgBackupThread::RunPass() {
  BackupServer* server = server_;
  if (!runFlag_ || server->DeviceId() == -1 || !server->LoggedIn()) {
    SetState(THREAD_NORMAL_EXIT);
    return;
  }
  exitReason_ = THREAD_NORMAL_EXIT;
  sweptDirectories_.clear();
  const CalendarTime day = server->BackupDay();
  // No release takes this day's folders while the pass writes into them.
  const storage::DayHold hold = server->Manager()->Storage().HoldDay(day);
  const SYSTEMTIME dayStart = DayStartOf(day);
  const SYSTEMTIME dayEnd = DayEndOf(day);
  char dayText[24];
  std::snprintf(dayText, sizeof(dayText), "%04d-%02d-%02d", dayStart.wYear, dayStart.wMonth,
                dayStart.wDay);
  StatusBoard::Instance().BeginPass(server->Name(), dayText);
  TheSystemLog().LogServer(LOG_INFO, server->Name(), "",
                           "****** Backup Plan Begin ,Date: %d-%d-%d, time:[%s-%s]", dayStart.wYear,
                           dayStart.wMonth, dayStart.wDay, ClockText(dayStart).c_str(),
                           ClockText(dayEnd).c_str());

  if (day != retryDay_) {
    retryDay_ = day;
    failures_.clear();
    unfinishedChannels_.clear();
  }

  const int count = server->ChannelCount();
  // Channels the recorder no longer has cannot hold the day back.
  unfinishedChannels_.erase(unfinishedChannels_.lower_bound(count), unfinishedChannels_.end());
  // A resume point of another day (the plan's dates were changed since)
  // says nothing about this one: its channels start from the first. A
  // channel of the day with a piece to fetch again comes first.
  const BackupProgress progress = server->Progress();
  int channel = ProgressDay(progress) == DayStart(day) ? FirstChannel(progress, count) : 0;
  if (!unfinishedChannels_.empty()) channel = std::min(channel, *unfinishedChannels_.begin());
  bool interrupted = false;
  for (; channel < count && runFlag_; ++channel) {
    server->RecordProgress(channel, false);
    channelUnfinished_ = false;
    const int result = DownloadChannel(channel, LINKWELL_ALL_RECORD_TYPES, dayStart, dayEnd);
    const bool finished = result == ERROR_NO && runFlag_ && !channelUnfinished_;
    if (finished) {
      unfinishedChannels_.erase(channel);
    } else {
      unfinishedChannels_.insert(channel);
    }
    if (result == ERROR_NO) {
      // A stop may have cut the channel short: it stays recorded as started,
      // so the next pass, also after a restart of the engine, repeats it.
      if (!runFlag_) {
        interrupted = true;
        break;
      }
      // So does a channel with a piece to fetch again.
      if (finished) server->RecordProgress(channel, true);
      continue;
    }
    // A failed search is no day without recordings: the connection is gone.
    if (result == SERVER_DISCONNECT) {
      exitReason_ = SERVER_DISCONNECT;
      break;
    }
    SetState(result);
    StatusBoard::Instance().EndPass(server->Name(), WorkerStateName(result), true);
    if (result == ERROR_DISK) {
      TheSystemLog().LogServer(LOG_ERROR, server->Name(), "",
                               "****** Backup Plan End : ERROR_DISK. Please Check Disk!!,Date: "
                               "%d-%d-%d",
                               dayStart.wYear, dayStart.wMonth, dayStart.wDay);
    } else {
      TheSystemLog().LogServer(
          LOG_ERROR, server->Name(), "", "****** Backup Plan End (%s), Date: %d-%d-%d",
          WorkerStateName(result), dayStart.wYear, dayStart.wMonth, dayStart.wDay);
    }
    return;
  }
  const int exitReason = exitReason_;
  TheSystemLog().LogServer(
      LOG_INFO, server->Name(), "", "****** Backup Plan End (%s), Date: %d-%d-%d",
      WorkerStateName(exitReason), dayStart.wYear, dayStart.wMonth, dayStart.wDay);
  // A day is done only when every piece of every channel is on disk (or was
  // given up); a pass cut short has not finished it either. The next pass
  // resumes at the first channel left.
  if (!unfinishedChannels_.empty()) {
    server->RecordProgress(*unfinishedChannels_.begin(), false);
    if (exitReason == THREAD_NORMAL_EXIT && !interrupted) {
      TheSystemLog().LogServer(LOG_WARING, server->Name(), "",
                               "Backup Day Not Finished, %d File(s) To Download Again.",
                               PiecesToRetry());
    }
  }
  const bool dayDone = !interrupted && channel >= count && unfinishedChannels_.empty();
  StatusBoard::Instance().EndPass(server->Name(), WorkerStateName(exitReason),
                                  exitReason != THREAD_NORMAL_EXIT);
  if (exitReason == THREAD_NORMAL_EXIT && dayDone) server->AdvanceBackupDay();
  SetState(exitReason);
}

int CCfgBackupThread::PiecesToRetry() const {
  int pieces = 0;
  for (const auto& [piece, failures] : failures_) pieces += failures < kPieceAttempts;
  return pieces;
}

int CCfgBackupThread::DownloadChannel(int channel, int recordType, const SYSTEMTIME& dayStart,
                                      const SYSTEMTIME& dayEnd) {
  BackupServer* server = server_;
  BackupManager* manager = server->Manager();
  if (!manager) return ERROR_OTHERS;
  const LinkwellFunctions* lw = manager->Linkwell();
  const ServerInfo* info = server->Info();
  const std::string channelName = ChannelFolder(*info, channel);
  const char* name = server->Name();

  int files = 0;
  const int found = lw ? lw->Linkwell_FindRecFile(server->DeviceId(), channel, recordType, dayStart,
                                                  dayEnd, &files)
                       : -1;
  if (found < 0) {
    TheSystemLog().LogServer(LOG_ERROR, name, channelName.c_str(), "Search Record Files Fail!");
    return SERVER_DISCONNECT;
  }
  if (files <= 0) {
    TheSystemLog().LogServer(LOG_NOTE, name, channelName.c_str(), "No Record!");
    return ERROR_NO;
  }
  std::size_t total = 0;
  std::vector<Segment> segments;
  for (int index = 0; index < files && runFlag_; ++index) {
    RecFileInfo file;
    std::memset(&file, 0, sizeof file);
    if (!lw->Linkwell_GetRecFileInfo(server->DeviceId(), channel, index, &file)) {
      TheSystemLog().LogServer(LOG_ERROR, name, channelName.c_str(), "Search Record Files Fail!");
      return SERVER_DISCONNECT;
    }
    server->SelectSegments(channel, file.wRecordType, file.stStart, file.stEnd, &segments);
    for (const Segment& segment : segments) {
      if (!runFlag_) break;
      int result = ERROR_NO;
      if (!DownloadSegment(channel, channelName, index, file.stStart, segment, dayStart, &result)) {
        return result;
      }
    }
    total += segments.size();
  }
  if (total > 0) {
    TheSystemLog().LogServer(LOG_INFO, name, channelName.c_str(), "Total Download Files %d",
                             static_cast<int>(total));
  } else {
    TheSystemLog().LogServer(LOG_NOTE, name, channelName.c_str(), "No Record!");
  }
  return ERROR_NO;
}

bool CCfgBackupThread::DownloadSegment(int channel, const std::string& channelName, int fileIndex,
                                       const SYSTEMTIME& fileStart, const Segment& segment,
                                       const SYSTEMTIME& dayStart, int* result) {
  // A drive that runs low during the download frees room by the disk-full
  // policy, as one with no room at the start does, and the piece begins again.
  for (int release = 0; release <= storage::StorageManager::kMaxReleases; ++release) {
    bool diskLow = false;
    const bool goOn = DownloadPiece(channel, channelName, fileIndex, fileStart, segment, dayStart,
                                    result, &diskLow);
    if (!diskLow) return goOn;
    const int status = server_->Manager()->Storage().MakeRoomAfterLowDisk();
    if (status != storage::kDirectoryReady) {
      *result = status == storage::kDiskFullAlarm ? ERROR_DISK_BEEP : ERROR_DISK;
      return false;
    }
  }
  *result = ERROR_DISK;
  return false;
}

bool CCfgBackupThread::DownloadPiece(int channel, const std::string& channelName, int fileIndex,
                                     const SYSTEMTIME& fileStart, const Segment& segment,
                                     const SYSTEMTIME& dayStart, int* result, bool* diskLow) {
  Piece piece = DescribePiece(channel, channelName, fileIndex, fileStart, segment, dayStart);
  if (!ChoosePieceDirectory(&piece, result)) return false;
  if (AlreadyBackedUp(piece)) return true;
  if (GivenUp(piece)) return true;
  if (!EnsurePieceDirectory(piece, result)) return false;
  RemovePartialLeftovers(piece.directory);
  if (!PieceOffsetsValid(piece)) return true;
  if (!OpenPartialFile(piece, result)) return false;
  StatusBoard::Instance().BeginPiece(server_->Name(), piece.channel, piece.channelName,
                                     piece.logName);
  long handle = -1;
  if (!StartPlayback(piece, &handle, result)) {
    CountFailure(piece);
    return false;
  }
  const WaitEnd end = WaitForPlayback(piece, handle);
  if (end == WaitEnd::kStopped || end == WaitEnd::kTimeout) {
    AbandonPiece(piece, end);
    if (end == WaitEnd::kTimeout) CountFailure(piece);
    *result = end == WaitEnd::kTimeout ? FILE_DWONLOAD_TIMEOUT : ERROR_NO;
    return false;
  }
  LogBoundReached(piece, end);
  if (end == WaitEnd::kDiskLow) {
    // The disk's fault, not the recording's: no attempt is counted.
    JudgePiece(handle, false);
    platform::DeleteFile(piece.partialPath);
    *diskLow = true;
    return false;
  }
  const bool complete = JudgePiece(handle, end == WaitEnd::kComplete) && LandPiece(piece);
  LogPieceEnd(piece, complete);
  if (complete) {
    failures_.erase({piece.channel, piece.fileName});
  } else {
    CountFailure(piece);
  }
  return true;
}

CCfgBackupThread::Piece CCfgBackupThread::DescribePiece(int channel, const std::string& channelName,
                                                        int fileIndex, const SYSTEMTIME& fileStart,
                                                        const Segment& segment,
                                                        const SYSTEMTIME& dayStart) const {
  Piece piece;
  piece.channel = channel;
  piece.channelName = channelName;
  piece.fileIndex = fileIndex;
  piece.day = platform::SystemTimeToTime(dayStart);
  const CalendarTime segmentStart = platform::SystemTimeToTime(segment.start);
  const CalendarTime segmentEnd = platform::SystemTimeToTime(segment.end);
  const int cell = static_cast<int>(segment.cellValue);
  piece.fileName = storage::BackupFileName(segmentStart, segmentEnd, cell, false);
  piece.logName = storage::BackupFileName(segmentStart, segmentEnd, cell, true);
  const CalendarTime fileStartTime = platform::SystemTimeToTime(fileStart);
  piece.startOffset = static_cast<long>(segmentStart - fileStartTime);
  piece.endOffset = static_cast<long>(segmentEnd - fileStartTime);
  return piece;
}

bool CCfgBackupThread::ChoosePieceDirectory(Piece* piece, int* result) {
  storage::StorageManager& storage = server_->Manager()->Storage();
  const int status =
      storage.GetBackupDirectory(piece->day, server_->Name(), piece->channelName, piece->directory);
  if (status == storage::kDiskFullAlarm) {
    *result = ERROR_DISK_BEEP;
    return false;
  }
  if (status != storage::kDirectoryReady) {
    *result = ERROR_DISK;
    return false;
  }
  piece->path = piece->directory + piece->fileName;
  piece->partialPath = piece->directory + PartialFileName(piece->fileName);
  return true;
}

bool CCfgBackupThread::AlreadyBackedUp(const Piece& piece) {
  storage::StorageManager& storage = server_->Manager()->Storage();
  if (!storage.BackupFileExists(piece.day, server_->Name(), piece.channelName, piece.fileName)) {
    return false;
  }
  TheSystemLog().LogServer(LOG_WARING, server_->Name(), piece.channelName.c_str(),
                           "FileItem = %d file  %s already exist!", piece.fileIndex,
                           piece.fileName.c_str());
  return true;
}

bool CCfgBackupThread::EnsurePieceDirectory(const Piece& piece, int* result) {
  if (platform::DirectoryExists(piece.directory)) return true;
  storage::CreateDirectoryPath(piece.directory);
  if (platform::DirectoryExists(piece.directory)) return true;
  TheSystemLog().LogServer(LOG_ERROR, server_->Name(), piece.channelName.c_str(),
                           "CreateDir %s Fail.", piece.directory.c_str());
  *result = ERROR_DISK;
  return false;
}

bool CCfgBackupThread::PieceOffsetsValid(const Piece& piece) {
  if (piece.endOffset >= piece.startOffset) return true;
  TheSystemLog().LogServer(LOG_ERROR, server_->Name(), piece.channelName.c_str(),
                           "File(%s) End time more than start time !", piece.logName.c_str());
  return false;
}

bool CCfgBackupThread::OpenPartialFile(const Piece& piece, int* result) {
  {
    platform::LockGuard guard(fileLock_);
    byteLimit_ = static_cast<std::uint64_t>(PieceSeconds(piece)) * timing_.maxBytesPerSecond;
  }
  for (int attempt = 0; attempt < timing_.openAttempts; ++attempt) {
    if (OpenCurBackupFile(piece.partialPath)) return true;
  }
  TheSystemLog().LogServer(LOG_ERROR, server_->Name(), piece.channelName.c_str(),
                           "OpenCurBackupFile() Fail.");
  *result = ERROR_DISK;
  return false;
}

bool CCfgBackupThread::StartPlayback(const Piece& piece, long* handle, int* result) {
  const LinkwellFunctions* lw = server_->Manager()->Linkwell();
  *handle = lw->Linkwell_PlayBackByFileIndex(server_->DeviceId(), piece.channel, piece.fileIndex,
                                             static_cast<int>(piece.startOffset),
                                             static_cast<int>(piece.endOffset), 0, server_->Slot());
  if (*handle >= 0) return true;
  TheSystemLog().LogServer(LOG_ERROR, server_->Name(), piece.channelName.c_str(),
                           "File Download Error,Restart Current Backup Plan.");
  CloseCurBackupFile();
  platform::DeleteFile(piece.partialPath);
  *result = FILE_DWONLOAD_ERROR;
  return false;
}

void CCfgBackupThread::AbandonPiece(const Piece& piece, WaitEnd end) {
  CloseCurBackupFile();
  platform::DeleteFile(piece.partialPath);
  if (end == WaitEnd::kTimeout) {
    TheSystemLog().LogServer(LOG_ERROR, server_->Name(), piece.channelName.c_str(),
                             "File Download Timeout,Restart Current Backup Plan.");
  } else {
    platform::Sleep(timing_.pauseMs);
  }
}

bool CCfgBackupThread::JudgePiece(long handle, bool reportedComplete) {
  platform::Sleep(timing_.pauseMs);
  server_->Manager()->Linkwell()->Linkwell_PlayBackControl(handle, LINKWELL_PLAYBACK_STOP);
  // Closed first: a block that comes late is either in the file or counted
  // as lost before the piece is judged.
  const bool closed = CloseCurBackupFile();
  platform::LockGuard guard(fileLock_);
  return closed && reportedComplete && !writeFailed_ && !overLimit_;
}

bool CCfgBackupThread::LandPiece(const Piece& piece) {
  if (!platform::MoveFile(piece.partialPath, piece.path)) return false;
  offsite::QueuePiece(piece.path);
  return true;
}

void CCfgBackupThread::LogPieceEnd(const Piece& piece, bool complete) {
  StatusBoard::Instance().EndPiece(server_->Name(), complete);
  const std::string drive = piece.path.substr(0, 2);
  if (complete) {
    TheSystemLog().LogServer(LOG_INFO, server_->Name(), piece.channelName.c_str(),
                             "[%s] %s Download Success !", drive.c_str(), piece.logName.c_str());
  } else {
    platform::DeleteFile(piece.partialPath);
    TheSystemLog().LogServer(LOG_ERROR, server_->Name(), piece.channelName.c_str(),
                             "[%s] %s Download Fail !", drive.c_str(), piece.logName.c_str());
  }
}

bool CCfgBackupThread::GivenUp(const Piece& piece) const {
  const auto it = failures_.find({piece.channel, piece.fileName});
  return it != failures_.end() && it->second >= kPieceAttempts;
}

void CCfgBackupThread::CountFailure(const Piece& piece) {
  const int failures = ++failures_[{piece.channel, piece.fileName}];
  if (failures < kPieceAttempts) {
    channelUnfinished_ = true;
    return;
  }
  // One broken recording must not hold the server back for good.
  TheSystemLog().LogServer(LOG_ERROR, server_->Name(), piece.channelName.c_str(),
                           "File(%s) Download Failed %d Times, Given Up !", piece.logName.c_str(),
                           failures);
}

long CCfgBackupThread::PieceSeconds(const Piece& piece) {
  return piece.endOffset - piece.startOffset + 1;
}

CCfgBackupThread::WaitEnd CCfgBackupThread::WaitForPlayback(const Piece& piece, long handle) {
  using Clock = std::chrono::steady_clock;
  const LinkwellFunctions* lw = server_->Manager()->Linkwell();
  storage::StorageManager& storage = server_->Manager()->Storage();
  const std::string drive = piece.path.substr(0, 2);
  // The piece may take its deadline, and must keep the pace that finishes
  // it within the deadline over every window.
  const std::chrono::milliseconds deadline(std::max<std::int64_t>(
      1, std::int64_t{timing_.pieceDeadlineMs} +
             std::int64_t{PieceSeconds(piece)} * std::int64_t{timing_.pieceDeadlineMsPerSecond}));
  const std::chrono::milliseconds window(timing_.rateWindowMs);
  const Clock::time_point started = Clock::now();
  Clock::time_point windowStart = started;
  int windowPercent = 0;

  int percent = 0;
  lw->Linkwell_GetPlaybackStatus(handle, LINKWELL_STATUS_PERCENT, &percent, 0);
  countdown_ = timing_.pollsWithoutData;
  WaitEnd end = WaitEnd::kComplete;
  while (percent >= 0 && percent < 100) {
    if (!runFlag_) {
      end = WaitEnd::kStopped;
      break;
    }
    lw->Linkwell_GetPlaybackStatus(handle, LINKWELL_STATUS_PERCENT, &percent, 0);
    StatusBoard::Instance().SetPercent(server_->Name(), percent);
    platform::Sleep(timing_.pollMs);
    if (percent < 0 || percent >= 100) break;
    if (countdown_.fetch_sub(1) - 1 <= 0) {
      end = WaitEnd::kTimeout;
      break;
    }
    if (OverLimit()) {
      end = WaitEnd::kTooMuchData;
      break;
    }
    std::uint64_t freeBytes = 0;
    if (storage.FreeSpace(drive, freeBytes) != 0 || !storage::HasRoom(freeBytes)) {
      end = WaitEnd::kDiskLow;
      break;
    }
    const Clock::time_point now = Clock::now();
    if (now - started >= deadline) {
      end = WaitEnd::kDeadline;
      break;
    }
    if (window.count() > 0 && now - windowStart >= window) {
      const std::int64_t pace = (100 * window.count() + deadline.count() - 1) / deadline.count();
      const int needed = static_cast<int>(std::min<std::int64_t>(pace, 100 - windowPercent));
      if (percent - windowPercent < needed) {
        end = WaitEnd::kTooSlow;
        break;
      }
      windowStart = now;
      windowPercent = percent;
    }
  }
  if (end == WaitEnd::kComplete && percent < 0) end = WaitEnd::kFailed;
  if (end != WaitEnd::kComplete && end != WaitEnd::kFailed) {
    lw->Linkwell_PlayBackControl(handle, LINKWELL_PLAYBACK_STOP);
  }
  return end;
}

bool CCfgBackupThread::OverLimit() {
  platform::LockGuard guard(fileLock_);
  return overLimit_;
}

void CCfgBackupThread::LogBoundReached(const Piece& piece, WaitEnd end) {
  const char* text = nullptr;
  switch (end) {
    case WaitEnd::kTooMuchData:
      text = "[%s] %s More Data Than Its Length Can Hold, Download Stopped !";
      break;
    case WaitEnd::kDiskLow:
      text = "[%s] %s Disk Space Below The Limit, Download Stopped !";
      break;
    case WaitEnd::kDeadline:
      text = "[%s] %s Download Took Too Long, Stopped !";
      break;
    case WaitEnd::kTooSlow:
      text = "[%s] %s Download Too Slow, Stopped !";
      break;
    default:
      return;
  }
  const std::string drive = piece.path.substr(0, 2);
  TheSystemLog().LogServer(LOG_ERROR, server_->Name(), piece.channelName.c_str(), text,
                           drive.c_str(), piece.logName.c_str());
}

void CCfgBackupThread::RemovePartialLeftovers(const std::string& directory) {
  if (!sweptDirectories_.insert(directory).second) return;
  for (const platform::DirEntry& entry : platform::ListDirectory(directory)) {
    if (entry.isDirectory || entry.name.empty() || entry.name[0] != '~' ||
        !EndsWith(entry.name, kPartialSuffix)) {
      continue;
    }
    platform::DeleteFile(platform::JoinPath(directory, entry.name));
  }
}

bool CCfgBackupThread::OpenCurBackupFile(const std::string& path) {
  platform::LockGuard guard(fileLock_);
  if (!curBackupFile_.Open(path, platform::File::Mode::CreateNew)) {
    fileOpen_ = false;
    TheSystemLog().LogServer(LOG_ERROR, server_->Name(), "",
                             "OpenCurBackupFile() m_CurBackupFile.m_hFile == NULL. Error Code %d",
                             platform::GetLastError());
    return false;
  }
  writeFailed_ = false;
  overLimit_ = false;
  bytesWritten_ = 0;
  fileOpen_ = true;
  return true;
}

bool CCfgBackupThread::CloseCurBackupFile() {
  platform::LockGuard guard(fileLock_);
  fileOpen_ = false;
  if (!curBackupFile_.IsOpen()) return true;
  if (!curBackupFile_.Close()) {
    TheSystemLog().LogServer(LOG_ERROR, server_->Name(), "", "CloseCurBackupFile() Fail.");
    return false;
  }
  return true;
}

void CCfgBackupThread::WriteData(const void* data, std::size_t size) {
  platform::LockGuard guard(fileLock_);
  if (!fileOpen_ || !curBackupFile_.IsOpen()) return;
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
  bytesWritten_ += size;
  StatusBoard::Instance().AddBytes(server_->Name(), size);
  if (!curBackupFile_.Write(data, size)) {
    writeFailed_ = true;
    TheSystemLog().LogServer(LOG_ERROR, server_->Name(), "", "Write() Fail.");
  }
}

}  // namespace engine
