// BackupPass's handing out of pieces: the queue in the pass's order, the
// lanes that download them, and what each end means for the pass.
#include <utility>

#include "engine/alert_facts.h"
#include "engine/backup_pass.h"
#include "engine/engine_messages.h"

namespace engine {

bool BackupPass::Ending() const {
  return passEnd_ != ERROR_NO || !flags_.RunFlag();
}

void BackupPass::Dispatch(Job job) {
  queue_.push_back(std::move(job));
  RunQueue(false);
}

void BackupPass::RunQueue(bool drain) {
  for (;;) {
    if (Ending()) queue_.clear();
    const int busy = lanes_.Busy();
    if (!queue_.empty() && busy < server_.PiecesAtOnce()) {
      Job job = std::move(queue_.front());
      queue_.pop_front();
      Launch(std::move(job));
      continue;
    }
    if (busy == 0 || (!drain && queue_.empty())) return;
    const PieceLanes::End end = lanes_.WaitForEnd();
    tally_->Ended(end.piece.channel);
    HandleEnd(laneJobs_[static_cast<std::size_t>(end.lane)], end.outcome, end.othersPlaying);
    CloseChannels();
  }
}

void BackupPass::Launch(Job job) {
  int result = ERROR_NO;
  if (!ChoosePieceDirectory(&job.piece, job.root, &result)) {
    EndPass(job, result);
    return;
  }
  if (AlreadyBackedUp(job.piece)) return;
  if (retries_.GivenUp(job.piece.channel, job.piece.fileName)) return;
  // One piece at a time runs on the worker's thread, as it always did.
  const bool here = server_.PiecesAtOnce() == 1 && lanes_.Busy() == 0;
  const int lane = here ? 0 : lanes_.IdleLane();
  PieceDownload& download = lanes_.Download(lane);
  if (!EnsurePieceDirectory(download, job.piece, &result)) {
    EndPass(job, result);
    return;
  }
  RemovePartialLeftovers(job.piece.directory);
  tally_->Launched(job.piece.channel);
  job.releaseMark = context_.storage->ReleaseMark();
  if (here) {
    const PieceDownload::Outcome outcome = download.Run(job.piece);
    tally_->Ended(job.piece.channel);
    HandleEnd(job, outcome, download.OthersPlayingAtRefusal());
    return;
  }
  laneJobs_[static_cast<std::size_t>(lane)] = job;
  lanes_.Launch(lane, job.piece);
}

void BackupPass::HandleEnd(const Job& job, PieceDownload::Outcome outcome, int othersPlaying) {
  const Piece& piece = job.piece;
  switch (outcome) {
    case PieceDownload::Outcome::kLanded:
      retries_.Landed(piece.channel, piece.fileName);
      ReportAlert({"disk-full", "", "a backup drive takes pieces again", false});
      return;
    case PieceDownload::Outcome::kFailed:
      CountFailure(piece, "download failed");
      return;
    case PieceDownload::Outcome::kSkipped:
    case PieceDownload::Outcome::kStopped:
      return;
    case PieceDownload::Outcome::kOpenFailed:
      EndPass(job, ERROR_DISK);
      return;
    case PieceDownload::Outcome::kRefused:
      // Refused beside other playbacks: the recorder's limit of them, not
      // the piece's fault. The rest of the login makes do with fewer.
      if (othersPlaying > 0) {
        if (Ending()) return;
        if (server_.LimitPiecesAtOnce(othersPlaying)) {
          log_.Server(LOG_WARING, context_.server.c_str(), piece.channelName.c_str(),
                      "The Recorder Refused Another Playback, %d File(s) At Once From Now On.",
                      server_.PiecesAtOnce());
        }
        queue_.push_front(job);
        return;
      }
      CountFailure(piece, "playback refused");
      EndPass(job, FILE_DWONLOAD_ERROR);
      return;
    case PieceDownload::Outcome::kTimeout:
      CountFailure(piece, "no data");
      EndPass(job, FILE_DWONLOAD_TIMEOUT);
      return;
    case PieceDownload::Outcome::kDiskLow: {
      // The disk's fault, not the recording's: no attempt is counted. A
      // drive that runs low frees room by the disk-full policy, as one with
      // no room at the start does, and the piece begins again; another
      // drive with room takes it first, a day is released only when none has.
      // Pieces at once run a drive low together: a release on it since this
      // piece started, by whichever piece or pass, made the room for it too.
      if (Ending()) return;
      Job again = job;
      const int status = context_.storage->MakeRoomAfterLowDisk(piece.directory.substr(0, 2),
                                                                job.releaseMark, &again.root);
      if (status != storage::kDirectoryReady) {
        EndPass(job, status == storage::kDiskFullAlarm ? ERROR_DISK_BEEP : ERROR_DISK);
        return;
      }
      if (++again.releases > storage::StorageManager::kMaxReleases) {
        EndPass(job, ERROR_DISK);
        return;
      }
      queue_.push_front(std::move(again));
      return;
    }
  }
}

void BackupPass::EndPass(const Job& job, int state) {
  if (passEnd_ == ERROR_NO) passEnd_ = state;
  tally_->MarkUnfinished(job.piece.channel);
}

void BackupPass::CloseChannels() {
  for (const ChannelTally::Closed& closed : tally_->TakeClosed()) {
    const bool finished = closed.result == ERROR_NO && flags_.RunFlag() && !closed.unfinished;
    retries_.SetChannelFinished(closed.channel, finished);
    if (closed.result != ERROR_NO) continue;
    // A stop may have cut the channel short: it stays recorded as started,
    // so the next pass, also after a restart of the engine, repeats it.
    if (!flags_.RunFlag()) {
      interrupted_ = true;
      continue;
    }
    // Past a channel whose piece ended the pass, nothing is recorded: the
    // next pass starts there.
    if (passEnd_ != ERROR_NO && !finished) progressHeld_ = true;
    if (progressHeld_) continue;
    // A channel with a piece to fetch again is not done either.
    if (finished) server_.RecordProgress(closed.channel, true);
    if (closed.nextBegun) server_.RecordProgress(closed.channel + 1, false);
  }
}

}  // namespace engine
