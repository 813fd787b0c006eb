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
  BackupServer* server = server_;
  BackupManager* manager = server->Manager();
  const LinkwellFunctions* lw = manager->Linkwell();
  storage::StorageManager& storage = manager->Storage();
  const char* name = server->Name();
  const char* chName = channelName.c_str();

  const CalendarTime segmentStart = platform::SystemTimeToTime(segment.start);
  const CalendarTime segmentEnd = platform::SystemTimeToTime(segment.end);
  const std::string fileName =
      storage::BackupFileName(segmentStart, segmentEnd, static_cast<int>(segment.cellValue), false);
  const std::string logName =
      storage::BackupFileName(segmentStart, segmentEnd, static_cast<int>(segment.cellValue), true);
  const CalendarTime day = platform::SystemTimeToTime(dayStart);

  std::string directory;
  const int status = storage.GetBackupDirectory(day, name, channelName, directory);
  if (status == storage::kDiskFullAlarm) {
    *result = ERROR_DISK_BEEP;
    return false;
  }
  if (status != storage::kDirectoryReady) {
    *result = ERROR_DISK;
    return false;
  }
  if (storage.BackupFileExists(day, name, channelName, fileName)) {
    TheSystemLog().LogServer(LOG_WARING, name, chName, "FileItem = %d file  %s already exist!",
                             fileIndex, fileName.c_str());
    return true;
  }
  if (!platform::DirectoryExists(directory)) {
    storage::CreateDirectoryPath(directory);
    if (!platform::DirectoryExists(directory)) {
      TheSystemLog().LogServer(LOG_ERROR, name, chName, "CreateDir %s Fail.", directory.c_str());
      *result = ERROR_DISK;
      return false;
    }
  }
  RemovePartialLeftovers(directory);
  const std::string path = directory + fileName;
  const std::string partialPath = directory + PartialFileName(fileName);

  const CalendarTime fileStartTime = platform::SystemTimeToTime(fileStart);
  const long startOffset = static_cast<long>(segmentStart - fileStartTime);
  const long endOffset = static_cast<long>(segmentEnd - fileStartTime);
  if (endOffset < startOffset) {
    TheSystemLog().LogServer(LOG_ERROR, name, chName, "File(%s) End time more than start time !",
                             logName.c_str());
    return true;
  }

  bool opened = false;
  for (int attempt = 0; attempt < timing_.openAttempts && !opened; ++attempt) {
    opened = OpenCurBackupFile(partialPath);
  }
  if (!opened) {
    TheSystemLog().LogServer(LOG_ERROR, name, chName, "OpenCurBackupFile() Fail.");
    *result = ERROR_DISK;
    return false;
  }

  const long handle = lw->Linkwell_PlayBackByFileIndex(
      server->DeviceId(), channel, fileIndex, static_cast<int>(startOffset),
      static_cast<int>(endOffset), 0, server->Slot());
  if (handle < 0) {
    TheSystemLog().LogServer(LOG_ERROR, name, chName,
                             "File Download Error,Restart Current Backup Plan.");
    CloseCurBackupFile();
    platform::DeleteFile(partialPath);
    *result = FILE_DWONLOAD_ERROR;
    return false;
  }

  int percent = 0;
  const int waited = WaitForPlayback(handle, &percent);
  if (waited == ERROR_NO || waited == FILE_DWONLOAD_TIMEOUT) {
    CloseCurBackupFile();
    platform::DeleteFile(partialPath);
    if (waited == FILE_DWONLOAD_TIMEOUT) {
      TheSystemLog().LogServer(LOG_ERROR, name, chName,
                               "File Download Timeout,Restart Current Backup Plan.");
    } else {
      platform::Sleep(timing_.pauseMs);
    }
    *result = waited;
    return false;
  }

  platform::Sleep(timing_.pauseMs);
  lw->Linkwell_PlayBackControl(handle, LINKWELL_PLAYBACK_STOP);
  // Closed first: a block that comes late is either in the file or counted
  // as lost before the piece is judged.
  bool complete = CloseCurBackupFile();
  {
    platform::LockGuard guard(fileLock_);
    complete = complete && percent >= 100 && !writeFailed_;
  }
  complete = complete && platform::MoveFile(partialPath, path);
  const std::string drive = path.substr(0, 2);
  if (complete) {
    TheSystemLog().LogServer(LOG_INFO, name, chName, "[%s] %s Download Success !", drive.c_str(),
                             logName.c_str());
  } else {
    platform::DeleteFile(partialPath);
    TheSystemLog().LogServer(LOG_ERROR, name, chName, "[%s] %s Download Fail !", drive.c_str(),
                             logName.c_str());
  }
  return true;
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
  platform::LockGuard guard(fileLock_);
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
  if (writeFailed_) return;
  if (!curBackupFile_.Write(data, size)) {
    writeFailed_ = true;
    TheSystemLog().LogServer(LOG_ERROR, server_->Name(), "", "Write() Fail.");
  }
}

}  // namespace engine
