/*
 * Runs piece downloads side by side, one thread to a lane, and hands their ends back to the
 * caller. Launch marks a lane busy and pending and wakes its thread; Serve takes the piece,
 * downloads it without holding mutex_ and queues the end. WaitForEnd takes the oldest end and only
 * then makes the lane idle, so a finished lane stays busy until its end is collected.
 */
#include "engine/piece_lanes.h"

namespace engine {

PieceLanes::PieceLanes(const WorkerContext& context, const WorkerTiming& timing,
                       const WorkerFlags& flags) {
  for (Lane& lane : lanes_)
    lane.download = std::make_unique<PieceDownload>(context, timing, flags, router_, dayFilesLock_);
}

PieceLanes::~PieceLanes() {
  {
    platform::LockGuard lock(mutex_);
    quit_ = true;
  }
  work_.NotifyAll();
  for (Lane& lane : lanes_) {
    if (lane.thread.joinable()) lane.thread.join();
  }
}

int PieceLanes::Busy() const {
  platform::LockGuard lock(mutex_);
  int busy = 0;
  for (const Lane& lane : lanes_) busy += lane.busy ? 1 : 0;
  return busy;
}

int PieceLanes::IdleLane() const {
  platform::LockGuard lock(mutex_);
  for (std::size_t i = 0; i < lanes_.size(); ++i) {
    if (!lanes_[i].busy) return static_cast<int>(i);
  }
  return -1;
}

void PieceLanes::Launch(int lane, const Piece& piece) {
  Lane& l = lanes_[static_cast<std::size_t>(lane)];
  // Started on the lane's first piece and reused afterwards.
  if (!l.thread.joinable()) l.thread = std::thread([this, lane] { Serve(lane); });
  {
    platform::LockGuard lock(mutex_);
    l.busy = true;
    l.pending = true;
    l.piece = piece;
  }
  // The lanes share work_, so waking just one thread could wake the wrong lane and leave the piece
  // waiting.
  work_.NotifyAll();
}

PieceLanes::End PieceLanes::WaitForEnd() {
  platform::UniqueLock lock(mutex_);
  ended_.Wait(lock, [this]() REQUIRES(mutex_) { return !ends_.empty(); });
  End end = std::move(ends_.front());
  ends_.pop_front();
  lanes_[static_cast<std::size_t>(end.lane)].busy = false;
  return end;
}

void PieceLanes::Serve(int lane) {
  Lane& l = lanes_[static_cast<std::size_t>(lane)];
  for (;;) {
    Piece piece;
    {
      platform::UniqueLock lock(mutex_);
      work_.Wait(lock, [&]() REQUIRES(mutex_) { return quit_ || l.pending; });
      // Tested before pending, so a piece not yet begun is dropped on quitting.
      if (quit_) return;
      l.pending = false;
      piece = l.piece;
    }
    End end;
    end.lane = lane;
    end.outcome = l.download->Run(piece);
    end.othersPlaying = l.download->OthersPlayingAtRefusal();
    end.piece = std::move(piece);
    {
      platform::LockGuard lock(mutex_);
      ends_.push_back(std::move(end));
    }
    ended_.NotifyAll();
  }
}

}  // namespace engine
