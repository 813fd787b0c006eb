// One piece's download and its bounds. A piece is downloaded under a
// temporary name in its directory and renamed to its backup name only when
// the recorder reported it complete and every block was written; any other
// end removes it. Each download is bounded in bytes (what the piece's
// length can hold), in silence (no block for pollsWithoutData polls) and in
// free space; a slow recorder that keeps sending takes the time it needs.
//
// Run is called on the worker thread; WriteData on the device library's
// data thread. The open file and its counters are shared under fileLock_.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/backup_plan.h"
#include "engine/engine_timing.h"
#include "engine/worker_context.h"
#include "engine/worker_flags.h"
#include "platform/files.h"
#include "platform/sync.h"
#include "platform/win_types.h"

namespace engine {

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
  CalendarTime start = 0;  // what the piece covers, and its cell
  CalendarTime end = 0;
  int cell = 0;
  std::string directory;  // "<drive>:\_VIDEO_BACKUP_\...\", set by the pass
  std::string path;
  std::string partialPath;
};

// The piece a segment of the record file starting at fileStart makes on the
// pass day; without its directory and paths.
Piece DescribePiece(int channel, const std::string& channelName, int fileIndex,
                    const SYSTEMTIME& fileStart, const Segment& segment,
                    const SYSTEMTIME& dayStart);
// Sets the directory and the two paths of the piece.
void PlacePiece(Piece* piece, const std::string& directory);
// Seconds of the recording the piece covers, both ends included.
long PieceSeconds(const Piece& piece);

// Temporary name a piece is downloaded under ("~<start>-<end>-<type>.partial");
// the playback program never lists it.
std::string PartialFileName(const std::string& backupName);
bool IsPartialFileName(const std::string& name);

class PieceDownload {
 public:
  enum class Outcome {
    kLanded,      // on disk under its backup name
    kFailed,      // ended incomplete or beyond a bound; removed
    kSkipped,     // ends before it starts; nothing done
    kOpenFailed,  // its file could not be created
    kRefused,     // the recorder refused the playback; removed
    kStopped,     // the run flag was cleared; removed
    kTimeout,     // no block for pollsWithoutData polls; removed
    kDiskLow,     // its drive fell below the disk-full threshold; removed
  };

  // context and flags outlive the download; a cleared run flag stops it.
  PieceDownload(const WorkerContext& context, const WorkerTiming& timing, const WorkerFlags& flags);
  ~PieceDownload();
  PieceDownload(const PieceDownload&) = delete;
  PieceDownload& operator=(const PieceDownload&) = delete;

  // The piece's directory exists.
  Outcome Run(const Piece& piece);

  bool OpenCurBackupFile(const std::string& path) EXCLUDES(fileLock_);
  bool CloseCurBackupFile() EXCLUDES(fileLock_);
  // From the device library's data thread.
  void WriteData(const void* data, std::size_t size) EXCLUDES(fileLock_);

 private:
  // How the wait for a playback ended.
  enum class WaitEnd {
    kComplete,     // 100 percent
    kFailed,       // a negative status
    kStopped,      // the run flag was cleared
    kTimeout,      // no block for pollsWithoutData polls
    kTooMuchData,  // more bytes than the piece's length can hold
    kDiskLow,      // the drive's free space fell below the disk-full threshold
  };

  bool OpenPartialFile(const Piece& piece);
  bool StartPlayback(const Piece& piece, long* handle);
  // Waits for the end of a playback; the playback is stopped unless it
  // ended by itself.
  WaitEnd WaitForPlayback(const Piece& piece, long handle);
  // After a stop or a time-out: the partial file goes.
  void AbandonPiece(const Piece& piece, WaitEnd end);
  // Ends the playback and closes the file; true when every byte is in it.
  bool JudgePiece(long handle, bool reportedComplete);
  bool LandPiece(const Piece& piece);
  void LogPieceEnd(const Piece& piece, bool complete);
  void LogBoundReached(const Piece& piece, WaitEnd end);
  bool OverLimit();

  const WorkerContext& context_;
  const WorkerTiming timing_;
  const WorkerFlags& flags_;
  std::atomic<int> countdown_{0};
  std::atomic<bool> fileOpen_{false};
  platform::Mutex fileLock_;
  platform::File curBackupFile_ GUARDED_BY(fileLock_);
  bool writeFailed_ GUARDED_BY(fileLock_) = false;
  std::uint64_t byteLimit_ GUARDED_BY(fileLock_) = 0;
  std::uint64_t bytesWritten_ GUARDED_BY(fileLock_) = 0;
  bool overLimit_ GUARDED_BY(fileLock_) = false;
};

}  // namespace engine
