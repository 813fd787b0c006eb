#include "simulators/recorder_sim/block_prefetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace recorder_sim {
namespace {

RecordContent Generated(std::uint64_t size) {
  RecordContent c;
  c.formatMark = "MARK";
  c.size = size;
  c.seed = 42;
  return c;
}

TEST(BlockPrefetch, HandsOutExactlyTheRangeInOrderWhateverThePieceSizes) {
  const RecordContent content = Generated(10000);
  const ByteRange range{3, 9990};
  std::vector<std::uint8_t> expected(range.Size());
  GenerateBytes(content, range.begin, expected.data(), expected.size());
  // Blocks of 64 bytes; pieces asked for cut them at odd places.
  for (const std::size_t max :
       {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{1000}}) {
    BlockPrefetch prefetch(content, PlaybackPiece{0, range}, 64);
    std::vector<std::uint8_t> got;
    for (;;) {
      const BlockPrefetch::Piece piece = prefetch.Next(max);
      if (piece.size == 0) break;
      EXPECT_LE(piece.size, max);
      got.insert(got.end(), piece.data, piece.data + piece.size);
      // The room in front may be written, as a frame header would be.
      for (std::size_t i = 1; i <= BlockPrefetch::kHeadroom; ++i)
        piece.data[-static_cast<long>(i)] = 0xEE;
    }
    EXPECT_FALSE(prefetch.Failed()) << max;
    EXPECT_EQ(got, expected) << max;
  }
}

TEST(BlockPrefetch, APieceStaysIntactUntilTheCallAfterNext) {
  const RecordContent content = Generated(1 << 16);
  const ByteRange range{0, 1 << 16};
  std::vector<std::uint8_t> expected(range.Size());
  GenerateBytes(content, range.begin, expected.data(), expected.size());
  for (const std::size_t max : {std::size_t{64}, std::size_t{40}}) {
    BlockPrefetch prefetch(content, PlaybackPiece{0, range}, 64);
    BlockPrefetch::Piece before;
    std::size_t beforeAt = 0;
    std::size_t at = 0;
    for (;;) {
      const BlockPrefetch::Piece piece = prefetch.Next(max);
      if (piece.size == 0) break;
      // The fillers run on meanwhile: had the piece before gone back to
      // them, it would hold other bytes by now.
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      if (before.size > 0) {
        ASSERT_TRUE(std::equal(before.data, before.data + before.size,
                               expected.begin() + static_cast<long>(beforeAt)))
            << max << " " << beforeAt;
      }
      EXPECT_EQ(piece.afterPiece, at % 64 != 0) << at;
      before = piece;
      beforeAt = at;
      at += piece.size;
    }
    EXPECT_EQ(at, range.Size());
  }
}

TEST(BlockPrefetch, AnUnreadableFileEndsWithAFailure) {
  RecordContent content;
  content.mediaPath = "/nonexistent/recording.mp4";
  BlockPrefetch prefetch(content, PlaybackPiece{0, {0, 1000}}, 64);
  EXPECT_EQ(prefetch.Next(100).size, 0u);
  EXPECT_TRUE(prefetch.Failed());
}

TEST(BlockPrefetch, StopsFillingWhenDroppedEarly) {
  // A stream stopped after its first piece: the fillers wait for room and
  // must still end.
  BlockPrefetch prefetch(Generated(1 << 20), PlaybackPiece{0, {0, 1 << 20}}, 1024);
  EXPECT_EQ(prefetch.Next(10).size, 10u);
}

}  // namespace
}  // namespace recorder_sim
