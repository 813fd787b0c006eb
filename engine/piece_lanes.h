// The download lanes of a server's worker: up to kMaxPiecesAtOnce pieces
// of the server downloading at the same time, each on a thread of its own
// with its own playback and backup file. The worker hands a piece to an
// idle lane and takes the ends back on its own thread, in the order they
// come; lane 0's download also serves the worker's thread itself, which
// runs a piece there when one at a time is all it may use.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <memory>
#include <thread>

#include "engine/engine_timing.h"
#include "engine/piece_download.h"
#include "engine/playback_router.h"
#include "engine/worker_context.h"
#include "engine/worker_flags.h"
#include "persistence/records.h"
#include "platform/sync.h"

namespace engine {

class PieceLanes {
 public:
  struct End {
    int lane = 0;
    Piece piece;
    PieceDownload::Outcome outcome = PieceDownload::Outcome::kSkipped;
    int othersPlaying = 0;  // with kRefused: the playbacks of the server running then
  };

  // context and flags outlive the lanes; a cleared run flag stops each.
  PieceLanes(const WorkerContext& context, const WorkerTiming& timing, const WorkerFlags& flags);
  // Joins the lanes' threads; none may be busy.
  ~PieceLanes();
  PieceLanes(const PieceLanes&) = delete;
  PieceLanes& operator=(const PieceLanes&) = delete;

  static constexpr int kLanes = persistence::kMaxPiecesAtOnce;

  PieceDownload& Download(int lane) { return *lanes_[static_cast<std::size_t>(lane)].download; }
  // From the device library's data thread.
  void WriteData(long handle, const void* data, std::size_t size) {
    router_.Deliver(handle, data, size);
  }

  // Lanes that were given a piece whose end was not taken yet.
  int Busy() const EXCLUDES(mutex_);
  // An idle lane; -1 when every lane is busy.
  int IdleLane() const EXCLUDES(mutex_);
  // The lane is idle: it downloads the piece on its thread.
  void Launch(int lane, const Piece& piece) EXCLUDES(mutex_);
  // The next end of a busy lane, which is idle again; only while Busy() > 0.
  End WaitForEnd() EXCLUDES(mutex_);

 private:
  struct Lane {
    std::unique_ptr<PieceDownload> download;
    std::thread thread;  // started with the lane's first piece
    bool busy = false;
    bool pending = false;  // a piece waits for the lane's thread
    Piece piece;
  };
  void Serve(int lane) EXCLUDES(mutex_);

  PlaybackRouter router_;
  // The day's manifest, which the lanes' pieces share.
  platform::Mutex dayFilesLock_;
  mutable platform::Mutex mutex_;
  platform::ConditionVariable work_;
  platform::ConditionVariable ended_;
  // The downloads and threads are set up before the lanes are shared; the
  // flags and pieces are the lanes' own under mutex_.
  std::array<Lane, kLanes> lanes_;
  std::deque<End> ends_ GUARDED_BY(mutex_);
  bool quit_ GUARDED_BY(mutex_) = false;
};

}  // namespace engine
