// One backup pass over the channels of the server's backup day: where it
// starts, each channel's record files cut into pieces by the plan, where
// each piece goes, and the state the pass ends with. A failed piece keeps
// its day (RetryRecord); the day advances once every piece is on disk or
// given up.
#pragma once

#include <set>
#include <string>

#include "engine/backup_plan.h"
#include "engine/piece_download.h"
#include "engine/retry_record.h"
#include "engine/worker_context.h"
#include "engine/worker_flags.h"
#include "persistence/missed_pieces.h"
#include "platform/win_types.h"

namespace engine {

class BackupPass {
 public:
  // Everything handed in outlives the pass.
  BackupPass(const WorkerContext& context, const WorkerTiming& timing, PassServer& server,
             WorkerFlags& flags, PieceDownload& download, RetryRecord& retries);

  // Ends by setting the worker's state. Pieces on disk that the manifests
  // do not vouch for are set aside first, on every day until *everyDayChecked
  // (then set), else on the pass's day; the progress moves back to the
  // earliest of them.
  void Run(bool* everyDayChecked);
  // ERROR_NO when the channel is done, else the state to end the pass with:
  // SERVER_DISCONNECT when the search failed.
  int DownloadChannel(int channel, int recordType, const SYSTEMTIME& dayStart,
                      const SYSTEMTIME& dayEnd);

 private:
  // False when the channel ends with *result; true to go on with the next
  // segment.
  bool DownloadSegment(int channel, const std::string& channelName, int fileIndex,
                       const SYSTEMTIME& fileStart, const Segment& segment,
                       const SYSTEMTIME& dayStart, int* result);
  // One try of the piece, on drive root ("E:") when it has room, else the
  // first that has; *lowRoot is the drive that ran below the threshold.
  bool DownloadPiece(int channel, const std::string& channelName, int fileIndex,
                     const SYSTEMTIME& fileStart, const Segment& segment,
                     const SYSTEMTIME& dayStart, const std::string& root, int* result,
                     std::string* lowRoot);
  // The steps before the download. Those with a result end the channel
  // with it when they return false.
  bool ChoosePieceDirectory(Piece* piece, const std::string& root, int* result);
  bool AlreadyBackedUp(const Piece& piece);
  bool EnsurePieceDirectory(const Piece& piece, int* result);
  // Pieces left by an earlier pass that ended without cleaning up (a crash).
  void RemovePartialLeftovers(const std::string& directory);
  void SetAsideUntrustedPieces(bool everyDay);
  // reason: what the try ran into, kept with a piece that used its tries.
  void CountFailure(const Piece& piece, const char* reason);
  // The missed pieces of earlier passes (persistence/missed_pieces.h) whose
  // pause is over are tried again while the recorder lists their recording;
  // one that it no longer lists leaves the list as lost.
  void RetryMissedPieces();
  void RetryMissedPiece(persistence::MissedPiece missed);
  // Gives a row known by its channel's name the channel's number; false
  // when the recorder has no channel of that name.
  bool NumberMissedChannel(persistence::MissedPiece* missed);
  std::int64_t MissedPause(int tries) const;

  const WorkerContext& context_;
  const WorkerTiming& timing_;
  const EngineLog& log_;
  PassServer& server_;
  WorkerFlags& flags_;
  PieceDownload& download_;
  RetryRecord& retries_;
  std::set<std::string> sweptDirectories_;
  // The current channel has a piece to fetch again.
  bool channelUnfinished_ = false;
};

}  // namespace engine
