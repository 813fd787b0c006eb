// Makes a playback's bytes ahead of the stream that sends them: two
// threads of its own fill the next blocks while the stream sends the
// current one, so making content and sending it overlap instead of adding
// up, and making content is not the slower side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/sync.h"
#include "simulators/recorder_sim/content.h"

namespace recorder_sim {

class BlockPrefetch {
 public:
  // Writable bytes in front of every piece, for the frame's own fields.
  static constexpr std::size_t kHeadroom = 8;

  // Reads a playback piece's bytes in blocks of blockSize bytes.
  BlockPrefetch(const RecordContent& content, PlaybackPiece piece, std::size_t blockSize);
  ~BlockPrefetch();
  BlockPrefetch(const BlockPrefetch&) = delete;
  BlockPrefetch& operator=(const BlockPrefetch&) = delete;

  struct Piece {
    std::uint8_t* data = nullptr;  // kHeadroom writable bytes before it
    std::size_t size = 0;
    // Those bytes are the end of the piece before, in the same block.
    bool afterPiece = false;
  };
  // The next bytes of the piece in order, at most max of them and never
  // across two blocks; writable until the call after next, so that one
  // piece can be sent while the next is sealed. Empty at the end of the
  // range and on a read error (Failed tells which).
  Piece Next(std::size_t max);
  bool Failed() const { return failed_; }

 private:
  struct Block {
    std::vector<std::uint8_t> bytes;
    std::size_t size = 0;
    bool full = false;
    bool failed = false;
  };
  // Two held by the consumer, the others filled ahead; each filler has
  // blocks of its own.
  static constexpr int kBlocks = 6;
  static constexpr int kFillers = 2;
  static_assert(kBlocks % kFillers == 0);
  // Filler first fills blocks first, first + kFillers, ... of the range.
  void Fill(int first);

  const RecordContent content_;
  const PlaybackPiece piece_;
  const ByteRange range_;  // positions along the piece
  const std::size_t blockSize_;
  Block blocks_[kBlocks];
  platform::Mutex mutex_;
  platform::ConditionVariable cv_;
  bool stop_ = false;  // under mutex_
  // The consumer's side: the block it reads and how far.
  std::uint64_t current_ = 0;  // counted along the range
  std::size_t taken_ = 0;
  std::uint64_t released_ = 0;   // blocks before this one are back with their fillers
  std::uint64_t lastPiece_ = 0;  // the block of the piece the last call gave
  std::uint64_t consumed_ = 0;
  bool holding_ = false;
  bool failed_ = false;
  std::thread fillers_[kFillers];
};

}  // namespace recorder_sim
