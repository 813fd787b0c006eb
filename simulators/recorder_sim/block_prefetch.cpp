/*
 * Passes a range of bytes from filler threads to one consumer through a ring of blocks. A block's
 * full flag, changed under mutex_, says who owns it: the filler while false, the consumer while
 * true. The bytes themselves are therefore read and written without the lock.
 */
#include "simulators/recorder_sim/block_prefetch.h"

#include <algorithm>

namespace recorder_sim {

BlockPrefetch::BlockPrefetch(const RecordContent& content, PlaybackPiece piece,
                             std::size_t blockSize)
    : content_(content), piece_(piece), range_{0, piece.Size()}, blockSize_(blockSize) {
  // Sized before the threads start and not resized later, so pointers into the blocks stay valid.
  for (Block& b : blocks_) b.bytes.resize(kHeadroom + blockSize_);
  for (int i = 0; i < kFillers; ++i) fillers_[i] = std::thread([this, i] { Fill(i); });
}

BlockPrefetch::~BlockPrefetch() {
  {
    platform::LockGuard lock(mutex_);
    stop_ = true;
  }
  cv_.NotifyAll();
  for (std::thread& t : fillers_) t.join();
}

void BlockPrefetch::Fill(int first) {
  // A reader each: readers are not shared between threads.
  ContentReader reader(content_);
  // Filler 1 takes blocks 1, 3, 5, 7; block 7 reuses slot 1, which filler 0 never touches.
  for (std::uint64_t n = static_cast<std::uint64_t>(first);; n += kFillers) {
    const std::uint64_t at = range_.begin + n * blockSize_;
    if (at >= range_.end) return;
    Block& block = blocks_[n % kBlocks];
    {
      platform::UniqueLock lock(mutex_);
      cv_.Wait(lock, [&] { return stop_ || !block.full; });
      if (stop_) return;
    }
    // The block is ours until it is marked full.
    const auto size =
        static_cast<std::size_t>(std::min<std::uint64_t>(blockSize_, range_.end - at));
    const bool ok = reader.ReadPiece(piece_, at, block.bytes.data() + kHeadroom, size);
    {
      platform::LockGuard lock(mutex_);
      block.size = ok ? size : 0;
      block.failed = !ok;
      block.full = true;
    }
    cv_.NotifyAll();
    // The consumer stops at this failed block, so later ones are not needed.
    if (!ok) return;
  }
}

BlockPrefetch::Piece BlockPrefetch::Next(std::size_t max) {
  // After a failure or the last byte no filler may be left to fill another block, and waiting
  // would never end.
  if (failed_ || max == 0 || consumed_ == range_.Size()) return {};
  platform::UniqueLock lock(mutex_);
  // The last call's piece stays; the blocks before its own go back to
  // their fillers.
  for (; released_ < lastPiece_; ++released_) blocks_[released_ % kBlocks].full = false;
  cv_.NotifyAll();
  Block* block = &blocks_[current_ % kBlocks];
  // With 64-byte blocks and max 40, the pieces are 40, 24, 40; the third call moves on, and block
  // 0 is released by the fourth.
  if (holding_ && taken_ == block->size) {
    // Used up: on to the next block.
    holding_ = false;
    taken_ = 0;
    block = &blocks_[++current_ % kBlocks];
  }
  if (!holding_) {
    cv_.Wait(lock, [&] { return block->full; });
    holding_ = true;
    if (block->failed) {
      failed_ = true;
      return {};
    }
  }
  const std::size_t size = std::min(max, block->size - taken_);
  Piece piece{block->bytes.data() + kHeadroom + taken_, size, taken_ > 0};
  lastPiece_ = current_;
  taken_ += size;
  consumed_ += size;
  return piece;
}

}  // namespace recorder_sim
