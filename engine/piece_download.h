// One piece's download and its bounds. The piece goes through storage's
// piece lifecycle (storage/piece_writer.h): written under a work name in its
// directory, and landed (synced, renamed, listed in its day's manifest) only
// when the recorder reported it complete and every block was written; any
// other end removes it. Only a landed piece is logged as a success and
// queued for the offsite copy. Each download is bounded in bytes (what the
// piece's length can hold), in silence (no block for pollsWithoutData polls)
// and in free space; a slow recorder that keeps sending takes the time it
// needs.
//
// Run is called on the worker thread or a lane of its pass; WriteData on the
// device library's data thread, through the server's playback router. The
// open file and its counters are shared under fileLock_.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/backup_plan.h"
#include "engine/engine_timing.h"
#include "engine/playback_router.h"
#include "engine/worker_context.h"
#include "engine/worker_flags.h"
#include "platform/sync.h"
#include "platform/win_types.h"
#include "storage/piece_writer.h"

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
};

// The piece a segment of the record file starting at fileStart makes on the
// pass day; without its directory and paths.
Piece DescribePiece(int channel, const std::string& channelName, int fileIndex,
                    const SYSTEMTIME& fileStart, const Segment& segment,
                    const SYSTEMTIME& dayStart);
// Sets the directory and the path of the piece.
void PlacePiece(Piece* piece, const std::string& directory);
// Seconds of the recording the piece covers, both ends included.
long PieceSeconds(const Piece& piece);

class PieceDownload : public PlaybackSink {
 public:
  enum class Outcome {
    kLanded,      // on disk under its backup name
    kFailed,      // ended incomplete or beyond a bound, or could not land; removed
    kSkipped,     // ends before it starts; nothing done
    kOpenFailed,  // its file could not be created
    kRefused,     // the recorder refused the playback; removed
    kStopped,     // the run flag was cleared; removed
    kTimeout,     // no block for pollsWithoutData polls; removed
    kDiskLow,     // its drive fell below the disk-full threshold; removed
  };

  // context, flags, router and dayFilesLock outlive the download; a cleared
  // run flag stops it. Its playbacks start through router, which hands it
  // their blocks. dayFilesLock is the server's: the downloads that run at
  // once share the day's manifest, which is begun and written under it.
  PieceDownload(const WorkerContext& context, const WorkerTiming& timing, const WorkerFlags& flags,
                PlaybackRouter& router, platform::Mutex& dayFilesLock);
  ~PieceDownload() override;
  PieceDownload(const PieceDownload&) = delete;
  PieceDownload& operator=(const PieceDownload&) = delete;

  // Creates the missing folders of a piece's directory; those it made are
  // synced when the next piece lands.
  bool PrepareFolder(const std::string& directory) EXCLUDES(fileLock_);
  // The piece's directory exists.
  Outcome Run(const Piece& piece);
  // After kRefused: how many other playbacks of the server ran then.
  int OthersPlayingAtRefusal() const { return othersPlaying_; }

  bool OpenCurBackupFile(const Piece& piece) EXCLUDES(fileLock_);
  // Ends an open piece without landing it: its work file goes.
  void CloseCurBackupFile() EXCLUDES(fileLock_);
  // From the device library's data thread.
  void WriteData(const void* data, std::size_t size) override EXCLUDES(fileLock_);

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
  // From the start of the playback to the piece's end.
  Outcome Follow(const Piece& piece, long handle);
  // Waits for the end of a playback; the playback is stopped unless it
  // ended by itself.
  WaitEnd WaitForPlayback(const Piece& piece, long handle);
  // After a stop or a time-out: the partial file goes.
  void AbandonPiece(const Piece& piece, WaitEnd end);
  // Ends the playback and takes no more blocks; true when every byte is in
  // the file.
  bool JudgePiece(long handle, bool reportedComplete);
  // Lands a complete piece, removes any other; true when it landed.
  bool LandPiece(const Piece& piece, bool complete);
  void LogPieceEnd(const Piece& piece, bool complete);
  void LogBoundReached(const Piece& piece, WaitEnd end);
  bool OverLimit();

  const WorkerContext& context_;
  const WorkerTiming timing_;
  const WorkerFlags& flags_;
  PlaybackRouter& router_;
  // Taken inside fileLock_.
  platform::Mutex& dayFilesLock_;
  int othersPlaying_ = 0;
  std::atomic<int> countdown_{0};
  std::atomic<bool> fileOpen_{false};
  platform::Mutex fileLock_;
  storage::PieceWriter curBackupFile_ GUARDED_BY(fileLock_);
  bool writeFailed_ GUARDED_BY(fileLock_) = false;
  std::uint64_t byteLimit_ GUARDED_BY(fileLock_) = 0;
  std::uint64_t bytesWritten_ GUARDED_BY(fileLock_) = 0;
  bool overLimit_ GUARDED_BY(fileLock_) = false;
};

}  // namespace engine
