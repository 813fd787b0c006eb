// One backup pass over the channels of the server's backup day: where it
// starts, each channel's record files cut into pieces by the plan, where
// each piece goes, and the state the pass ends with. A failed piece keeps
// its day (RetryRecord); the day advances once every piece is on disk or
// given up.
//
// The pieces are handed out in the order of the channels, their files and
// segments; as many as the server's PiecesAtOnce download at the same time
// on the worker's lanes (with one, each on the worker's thread before the
// next is placed). Their ends are taken back on the worker's thread; a
// channel counts as done once every piece of it ended, and channels are
// done in order (ChannelTally).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>

#include "engine/backup_plan.h"
#include "engine/channel_tally.h"
#include "engine/engine_messages.h"
#include "engine/piece_download.h"
#include "engine/piece_lanes.h"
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
             WorkerFlags& flags, PieceLanes& lanes, RetryRecord& retries);

  // Ends by setting the worker's state. Pieces on disk that the manifests
  // do not vouch for are set aside first, on every day until *everyDayChecked
  // (then set), else on the pass's day; the progress moves back to the
  // earliest of them.
  void Run(bool* everyDayChecked);
  // Hands out the channel's pieces. ERROR_NO when that went through (its
  // pieces may still be in flight, and a piece may have ended the pass),
  // SERVER_DISCONNECT when the search failed.
  int DownloadChannel(int channel, int recordType, const SYSTEMTIME& dayStart,
                      const SYSTEMTIME& dayEnd);

 private:
  // A piece to try: on drive root ("E:") when it has room, else on the
  // first that has; releases: the rooms made for it after a low disk.
  struct Job {
    Piece piece;
    std::string root;
    int releases = 0;
    std::uint64_t releaseMark = 0;  // the storage's release mark when it started
  };

  // Queues the piece and hands out what is queued while the lanes allow.
  void Dispatch(Job job);
  // Hands out the queued pieces and takes back ends: with drain, until
  // nothing is queued or in flight; else until the queue is empty.
  void RunQueue(bool drain);
  // The steps before a download, then the download on a lane (or at once,
  // with one piece at a time).
  void Launch(Job job);
  void HandleEnd(const Job& job, PieceDownload::Outcome outcome, int othersPlaying);
  // A piece ended the pass with state, unless something did before.
  void EndPass(const Job& job, int state);
  bool Ending() const;
  // The channels whose pieces all ended: done, and the resume point moved on.
  void CloseChannels();
  // The steps before the download. Those with a result end the channel
  // with it when they return false.
  bool ChoosePieceDirectory(Piece* piece, const std::string& root, int* result);
  bool AlreadyBackedUp(const Piece& piece);
  bool EnsurePieceDirectory(PieceDownload& download, const Piece& piece, int* result);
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
  PieceLanes& lanes_;
  RetryRecord& retries_;
  std::set<std::string> sweptDirectories_;
  std::unique_ptr<ChannelTally> tally_;
  std::deque<Job> queue_;
  std::array<Job, PieceLanes::kLanes> laneJobs_;
  // The state a piece ended the pass with; ERROR_NO while none did.
  int passEnd_ = ERROR_NO;
  // A stop cut a channel short.
  bool interrupted_ = false;
  // A channel closed unfinished after a piece ended the pass: the resume
  // point stays there.
  bool progressHeld_ = false;
};

}  // namespace engine
