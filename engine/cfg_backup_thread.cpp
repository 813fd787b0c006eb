#include "engine/cfg_backup_thread.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/backup_manager.h"
#include "engine/backup_progress.h"
#include "engine/backup_server.h"
#include "engine/engine_messages.h"
#include "engine/linkwell_binding.h"
#include "persistence/system_log.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/sync.h"
#include "storage/backup_file_name.h"
#include "storage/directory_path.h"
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
  const SYSTEMTIME dayStart = DayStartOf(day);
  const SYSTEMTIME dayEnd = DayEndOf(day);
  TheSystemLog().LogServer(LOG_INFO, server->Name(), "",
                           "****** Backup Plan Begin ,Date: %d-%d-%d, time:[%s-%s]", dayStart.wYear,
                           dayStart.wMonth, dayStart.wDay, ClockText(dayStart).c_str(),
                           ClockText(dayEnd).c_str());

  const int count = server->ChannelCount();
  // A resume point of another day (the plan's dates were changed since)
  // says nothing about this one: its channels start from the first.
  const BackupProgress progress = server->Progress();
  int channel = ProgressDay(progress) == DayStart(day) ? FirstChannel(progress, count) : 0;
  bool interrupted = false;
  for (; channel < count && runFlag_; ++channel) {
    server->RecordProgress(channel, false);
    const int result = DownloadChannel(channel, LINKWELL_ALL_RECORD_TYPES, dayStart, dayEnd);
    if (result == ERROR_NO) {
      // A stop may have cut the channel short: it stays recorded as started,
      // so the next pass, also after a restart of the engine, repeats it.
      if (!runFlag_) {
        interrupted = true;
        break;
      }
      server->RecordProgress(channel, true);
      continue;
    }
    SetState(result);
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
  // A pass cut short by a stop has not finished its day: the next start
  // resumes it at the saved channel.
  const bool allChannelsDone = !interrupted && channel >= count;
  if (exitReason == THREAD_NORMAL_EXIT && allChannelsDone) server->AdvanceBackupDay();
  SetState(exitReason);
}

int CCfgBackupThread::DownloadChannel(int channel, int recordType, const SYSTEMTIME& dayStart,
                                      const SYSTEMTIME& dayEnd) {
  BackupServer* server = server_;
  BackupManager* manager = server->Manager();
  if (!manager) return ERROR_OTHERS;
  const LinkwellFunctions* lw = manager->Linkwell();
  const ServerInfo* info = server->Info();
  const std::string channelName(
      info->szChannelName[channel],
      strnlen(info->szChannelName[channel], persistence::kChannelNameSize));
  const char* name = server->Name();

  int files = 0;
  if (lw)
    lw->Linkwell_FindRecFile(server->DeviceId(), channel, recordType, dayStart, dayEnd, &files);
  if (files <= 0) {
    TheSystemLog().LogServer(LOG_NOTE, name, channelName.c_str(), "No Record!");
    return ERROR_NO;
  }
  std::size_t total = 0;
  std::vector<Segment> segments;
  for (int index = 0; index < files && runFlag_; ++index) {
    RecFileInfo file;
    std::memset(&file, 0, sizeof file);
    lw->Linkwell_GetRecFileInfo(server->DeviceId(), channel, index, &file);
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
  Piece piece = DescribePiece(channel, channelName, fileIndex, fileStart, segment, dayStart);
  if (!ChoosePieceDirectory(&piece, result)) return false;
  if (AlreadyBackedUp(piece)) return true;
  if (!EnsurePieceDirectory(piece, result)) return false;
  RemovePartialLeftovers(piece.directory);
  if (!PieceOffsetsValid(piece)) return true;
  if (!OpenPartialFile(piece, result)) return false;
  long handle = -1;
  if (!StartPlayback(piece, &handle, result)) return false;
  int percent = 0;
  const int waited = WaitForPlayback(handle, &percent);
  if (waited == ERROR_NO || waited == FILE_DWONLOAD_TIMEOUT) {
    AbandonPiece(piece, waited);
    *result = waited;
    return false;
  }
  const bool complete = JudgePiece(handle, percent) && LandPiece(piece);
  LogPieceEnd(piece, complete);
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

void CCfgBackupThread::AbandonPiece(const Piece& piece, int waited) {
  CloseCurBackupFile();
  platform::DeleteFile(piece.partialPath);
  if (waited == FILE_DWONLOAD_TIMEOUT) {
    TheSystemLog().LogServer(LOG_ERROR, server_->Name(), piece.channelName.c_str(),
                             "File Download Timeout,Restart Current Backup Plan.");
  } else {
    platform::Sleep(timing_.pauseMs);
  }
}

bool CCfgBackupThread::JudgePiece(long handle, int percent) {
  platform::Sleep(timing_.pauseMs);
  server_->Manager()->Linkwell()->Linkwell_PlayBackControl(handle, LINKWELL_PLAYBACK_STOP);
  // Closed first: a block that comes late is either in the file or counted
  // as lost before the piece is judged.
  const bool closed = CloseCurBackupFile();
  std::lock_guard guard(fileLock_);
  return closed && percent >= 100 && !writeFailed_;
}

bool CCfgBackupThread::LandPiece(const Piece& piece) {
  return platform::MoveFile(piece.partialPath, piece.path);
}

void CCfgBackupThread::LogPieceEnd(const Piece& piece, bool complete) {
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

int CCfgBackupThread::WaitForPlayback(long handle, int* percent) {
  const LinkwellFunctions* lw = server_->Manager()->Linkwell();
  lw->Linkwell_GetPlaybackStatus(handle, LINKWELL_STATUS_PERCENT, percent, 0);
  countdown_ = timing_.pollsWithoutData;
  while (*percent >= 0 && *percent < 100) {
    if (!runFlag_) {
      lw->Linkwell_PlayBackControl(handle, LINKWELL_PLAYBACK_STOP);
      return ERROR_NO;
    }
    lw->Linkwell_GetPlaybackStatus(handle, LINKWELL_STATUS_PERCENT, percent, 0);
    platform::Sleep(timing_.pollMs);
    if (countdown_.fetch_sub(1) - 1 <= 0) {
      lw->Linkwell_PlayBackControl(handle, LINKWELL_PLAYBACK_STOP);
      return FILE_DWONLOAD_TIMEOUT;
    }
  }
  return *percent;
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
  std::lock_guard guard(fileLock_);
  if (!curBackupFile_.Open(path, platform::File::Mode::Create)) {
    fileOpen_ = false;
    TheSystemLog().LogServer(LOG_ERROR, server_->Name(), "",
                             "OpenCurBackupFile() m_CurBackupFile.m_hFile == NULL. Error Code %d",
                             platform::GetLastError());
    return false;
  }
  writeFailed_ = false;
  fileOpen_ = true;
  return true;
}

bool CCfgBackupThread::CloseCurBackupFile() {
  std::lock_guard guard(fileLock_);
  fileOpen_ = false;
  if (!curBackupFile_.IsOpen()) return true;
  if (!curBackupFile_.Close()) {
    TheSystemLog().LogServer(LOG_ERROR, server_->Name(), "", "CloseCurBackupFile() Fail.");
    return false;
  }
  return true;
}

void CCfgBackupThread::WriteData(const void* data, std::size_t size) {
  std::lock_guard guard(fileLock_);
  if (!fileOpen_ || !curBackupFile_.IsOpen()) return;
  countdown_ = timing_.pollsWithoutData;
  // After a lost block the piece is discarded anyway; later blocks are
  // dropped without another try.
  if (writeFailed_) return;
  if (!curBackupFile_.Write(data, size)) {
    writeFailed_ = true;
    TheSystemLog().LogServer(LOG_ERROR, server_->Name(), "", "Write() Fail.");
  }
}

}  // namespace engine
