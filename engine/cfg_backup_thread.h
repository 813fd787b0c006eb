// The backup worker of one server: a message thread on which every
// WM_BACKUP_START runs one backup pass over the channels of BackupDay.
//
// A piece is downloaded under a temporary name in its directory and renamed
// to its backup name only when the recorder reported it complete and every
// block was written; any other end removes it. Each download is bounded in
// bytes, time, pace and free space. A failed piece keeps its day: the next
// passes over the day try it again, up to kPieceAttempts in all, and the day
// is done once every piece is on disk or given up.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "engine/backup_plan.h"
#include "engine/engine_timing.h"
#include "platform/files.h"
#include "platform/message_thread.h"
#include "platform/sync.h"
#include "platform/win_types.h"

namespace engine {

class BackupServer;

class CCfgBackupThread {
 public:
  CCfgBackupThread(BackupServer* server, const WorkerTiming& timing);
  // Ends the thread (WM_QUIT) and joins it.
  ~CCfgBackupThread();
  CCfgBackupThread(const CCfgBackupThread&) = delete;
  CCfgBackupThread& operator=(const CCfgBackupThread&) = delete;

  bool Start();
  // Posts WM_BACKUP_START.
  bool PostStart();
  // Posts WM_QUIT; Join waits up to timeoutMs for the thread to end.
  void PostQuit();
  bool Join(platform::DWORD timeoutMs);

  // One backup pass (the handler of WM_BACKUP_START).
  void RunPass();
  // ERROR_NO when the channel is done, else the state to end the pass with:
  // SERVER_DISCONNECT when the search failed.
  int DownloadChannel(int channel, int recordType, const SYSTEMTIME& dayStart,
                      const SYSTEMTIME& dayEnd);

  bool OpenCurBackupFile(const std::string& path);
  bool CloseCurBackupFile();
  // From the device library's data thread.
  void WriteData(const void* data, std::size_t size);

  // Stores the state and reports it to the configuration window.
  void SetState(int state);
  // THREAD_RUN, set by the start just before WM_BACKUP_START; not reported.
  void MarkRunning();
  int State() const { return state_; }
  void SetRunFlag(bool on) { runFlag_ = on; }
  bool RunFlag() const { return runFlag_; }
  void SetExitReason(int reason) { exitReason_ = reason; }
  int ExitReason() const { return exitReason_; }

  // Temporary name a piece is downloaded under ("~<start>-<end>-<type>.partial");
  // the playback program never lists it.
  static std::string PartialFileName(const std::string& backupName);

 private:
  // One planned piece of a record file and where it is written.
  struct Piece {
    int channel = 0;
    std::string channelName;
    int fileIndex = 0;
    CalendarTime day = 0;
    std::string fileName;  // the cell value as a number
    std::string logName;   // the cell value as a word
    long startOffset = 0;  // seconds into the record file
    long endOffset = 0;
    std::string directory;  // set by ChoosePieceDirectory
    std::string path;
    std::string partialPath;
  };

  // How the wait for a playback ended.
  enum class WaitEnd {
    kComplete,     // 100 percent
    kFailed,       // a negative status
    kStopped,      // the run flag was cleared
    kTimeout,      // no block for pollsWithoutData polls
    kTooMuchData,  // more bytes than the piece's length can hold
    kDiskLow,      // the drive's free space fell below the disk-full threshold
    kDeadline,     // the piece's deadline passed
    kTooSlow,      // slower than the pace that keeps the deadline
  };

  // False when the channel ends with *result; true to go on with the next
  // segment.
  bool DownloadSegment(int channel, const std::string& channelName, int fileIndex,
                       const SYSTEMTIME& fileStart, const Segment& segment,
                       const SYSTEMTIME& dayStart, int* result);
  // One try of the piece; *diskLow when its drive ran below the threshold.
  bool DownloadPiece(int channel, const std::string& channelName, int fileIndex,
                     const SYSTEMTIME& fileStart, const Segment& segment,
                     const SYSTEMTIME& dayStart, int* result, bool* diskLow);
  // The steps of DownloadPiece, in order. Those with a result end the
  // channel with it when they return false.
  Piece DescribePiece(int channel, const std::string& channelName, int fileIndex,
                      const SYSTEMTIME& fileStart, const Segment& segment,
                      const SYSTEMTIME& dayStart) const;
  bool ChoosePieceDirectory(Piece* piece, int* result);
  bool AlreadyBackedUp(const Piece& piece);
  bool EnsurePieceDirectory(const Piece& piece, int* result);
  // False (logged) when the piece ends before it starts: it is skipped.
  bool PieceOffsetsValid(const Piece& piece);
  bool OpenPartialFile(const Piece& piece, int* result);
  bool StartPlayback(const Piece& piece, long* handle, int* result);
  // After a stop or a time-out: the partial file goes.
  void AbandonPiece(const Piece& piece, WaitEnd end);
  // Ends the playback and closes the file; true when every byte is in it.
  bool JudgePiece(long handle, bool reportedComplete);
  bool LandPiece(const Piece& piece);
  void LogPieceEnd(const Piece& piece, bool complete);
  // Waits for the end of a playback; the playback is stopped unless it
  // ended by itself.
  WaitEnd WaitForPlayback(const Piece& piece, long handle);
  bool OverLimit();
  void LogBoundReached(const Piece& piece, WaitEnd end);
  // Seconds of the recording the piece covers, both ends included.
  static long PieceSeconds(const Piece& piece);
  // A piece that failed kPieceAttempts times in passes over its day is not
  // tried again; the day may then be done without it.
  bool GivenUp(const Piece& piece) const;
  void CountFailure(const Piece& piece);
  // Pieces of the day that failed and will be tried again.
  int PiecesToRetry() const;
  // Pieces left by an earlier pass that ended without cleaning up (a crash).
  void RemovePartialLeftovers(const std::string& directory);

  BackupServer* server_;
  WorkerTiming timing_;
  platform::MessageThread thread_;
  std::atomic<int> countdown_{0};
  std::atomic<bool> fileOpen_{false};
  std::atomic<int> state_{2};
  std::atomic<int> exitReason_{2};
  std::atomic<bool> runFlag_{false};
  platform::Mutex fileLock_;
  platform::File curBackupFile_ GUARDED_BY(fileLock_);
  bool writeFailed_ GUARDED_BY(fileLock_) = false;
  std::set<std::string> sweptDirectories_;
  std::uint64_t byteLimit_ = 0;     // under fileLock_
  std::uint64_t bytesWritten_ = 0;  // under fileLock_
  bool overLimit_ = false;          // under fileLock_

  // The worker thread's own: failed pieces of retryDay_ by (channel, name)
  // with their failures, and the channels of that day left unfinished.
  static constexpr int kPieceAttempts = 3;
  CalendarTime retryDay_ = 0;
  std::map<std::pair<int, std::string>, int> failures_;
  std::set<int> unfinishedChannels_;
  bool channelUnfinished_ = false;
};

}  // namespace engine
