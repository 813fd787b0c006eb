/*
 * Produces the bytes of simulated recordings and maps a span of time to the bytes that play it.
 * Content has one of three sources, looked for in this order: an encoded video, a media file,
 * generated bytes. PlaybackPieceFor turns offsets in seconds into a header length and a body
 * range, and ContentReader then copies out any part of that piece. ExpectedPlaybackBytes runs both
 * steps at once and returns the whole playback.
 */
#include "simulators/recorder_sim/content.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/civil_time.h"

namespace recorder_sim {

namespace {

// Depends on x alone and keeps no state, yet neighbouring inputs give unrelated words; this is
// what lets GenerateBytes start at any position.
std::uint64_t SplitMix64(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// The product is made in 128 bits because a large size times the offset can pass 64. The division
// rounds down: 1000 bytes at second 1 of 3 gives 333. Needs offset >= 0 and duration > 0, which
// ByteRangeForOffsets ensures.
std::uint64_t Scale(std::uint64_t size, std::int64_t offset, std::int64_t duration) {
  const unsigned __int128 product =
      static_cast<unsigned __int128>(size) * static_cast<std::uint64_t>(offset);
  return static_cast<std::uint64_t>(product / static_cast<std::uint64_t>(duration));
}

}  // namespace

// Zero or negative when the end is not after the start; the functions below then take the whole
// content.
std::int64_t DurationSeconds(const RecordFile& file) {
  return platform::CivilSeconds(file.end) - platform::CivilSeconds(file.start);
}

// Both ends round the same way, so adjoining spans neither overlap nor leave a gap: with 1000
// bytes over 3 seconds, 0..1 is bytes 0..333 and 1..2 is 333..666. An end at the full duration
// gives exactly size, so the last byte is kept.
ByteRange ByteRangeForOffsets(std::uint64_t size, std::int64_t duration, std::int64_t startOffset,
                              std::int64_t endOffset) {
  if (duration <= 0) return {0, size};
  const std::int64_t s = std::clamp<std::int64_t>(startOffset, 0, duration);
  const std::int64_t e = std::clamp<std::int64_t>(endOffset, 0, duration);
  if (e < s) return {0, 0};
  return {Scale(size, s, duration), Scale(size, e, duration)};
}

// A media file is measured on disk at each call, and one that is missing or not a regular file
// gives nullopt. Generated content simply has the size it was given.
std::optional<std::uint64_t> ContentSize(const RecordContent& content) {
  if (content.video) {
    const auto video = EncodedVideoFor(*content.video);
    if (!video) return std::nullopt;
    return video->bytes.size();
  }
  if (content.mediaPath.empty()) return content.size;
  struct stat st {};
  if (::stat(content.mediaPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

// After the mark, a byte follows from the seed and its position only, so pieces can be made in any
// order and still fit together. The size is not checked here; ContentReader::Read does that first.
void GenerateBytes(const RecordContent& content, std::uint64_t offset, std::uint8_t* out,
                   std::size_t count) {
  std::size_t i = 0;
  const std::uint64_t markSize = content.formatMark.size();
  while (i < count && offset + i < markSize) {
    out[i] = static_cast<std::uint8_t>(content.formatMark[offset + i]);
    ++i;
  }
  while (i < count) {
    const std::uint64_t pos = offset + i;
    // Eight positions share one word, and pos & 7 picks the byte, lowest first: position 13 is
    // byte 5 of word 1.
    const std::uint64_t word = SplitMix64(content.seed ^ (pos >> 3) * 0xD1B54A32D192ED03ULL);
    std::size_t lane = pos & 7;
    // Whole aligned words go out at once; the loop below handles a ragged start or end, such as
    // positions 4..7 after a 4-byte mark.
    if (lane == 0 && count - i >= 8) {
      for (int b = 0; b < 8; ++b) out[i + b] = static_cast<std::uint8_t>(word >> (8 * b));
      i += 8;
      continue;
    }
    for (; lane < 8 && i < count; ++lane, ++i) {
      out[i] = static_cast<std::uint8_t>(word >> (8 * lane));
    }
  }
}

std::optional<PlaybackPiece> PlaybackPieceFor(const RecordFile& file, std::int64_t startOffset,
                                              std::int64_t endOffset) {
  const std::int64_t duration = DurationSeconds(file);
  if (!file.content.video) {
    const auto size = ContentSize(file.content);
    if (!size) return std::nullopt;
    return PlaybackPiece{0, ByteRangeForOffsets(*size, duration, startOffset, endOffset)};
  }
  const auto video = EncodedVideoFor(*file.content.video);
  if (!video) return std::nullopt;
  // No header is set apart here, because the whole content already begins with it.
  if (duration <= 0) return PlaybackPiece{0, {0, video->bytes.size()}};
  const std::int64_t s = std::clamp<std::int64_t>(startOffset, 0, duration);
  const std::int64_t e = std::clamp<std::int64_t>(endOffset, 0, duration);
  if (e < s) return PlaybackPiece{};
  const auto frames = static_cast<std::int64_t>(video->frameOffsets.size());
  // Goes back to the start of a key frame interval, so that a decoder can begin there. The order
  // of the divisions matters: at 10 frames a second and an interval of 25, second 6 is frame 60,
  // which becomes 60 / 25 * 25 = 50. The cap keeps the index valid when the start is at the very
  // end.
  const std::int64_t key = std::min(
      s * kVideoFramesPerSecond / kVideoKeyFrameInterval * kVideoKeyFrameInterval, frames - 1);
  const std::int64_t after = std::max(key, e * kVideoFramesPerSecond);
  const std::uint64_t begin = video->frameOffsets[static_cast<std::size_t>(key)];
  // The body stops where the first frame after the span begins, or at the end of the video when
  // there is no such frame.
  const std::uint64_t end =
      after < frames ? video->frameOffsets[static_cast<std::size_t>(after)] : video->bytes.size();
  return PlaybackPiece{kVideoHeaderBytes, {begin, end}};
}

ContentReader::ContentReader(const RecordContent& content) : content_(content) {
  if (content_.video) {
    video_ = EncodedVideoFor(*content_.video);
    ok_ = video_ != nullptr;
  } else if (!content_.mediaPath.empty()) {
    fd_ = ::open(content_.mediaPath.c_str(), O_RDONLY | O_CLOEXEC);
    ok_ = fd_ >= 0;
  }
}

ContentReader::~ContentReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool ContentReader::Read(std::uint64_t offset, std::uint8_t* out, std::size_t count) {
  if (!ok_) return false;
  if (video_) {
    if (offset > video_->bytes.size() || count > video_->bytes.size() - offset) return false;
    std::memcpy(out, video_->bytes.data() + offset, count);
    return true;
  }
  if (content_.mediaPath.empty()) {
    if (offset + count > content_.size) return false;
    GenerateBytes(content_, offset, out, count);
    return true;
  }
  // pread may return less than asked, hence the loop. Reaching the end of the file early counts as
  // a failure, so a file that shrank after it was measured gives false, not short data.
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// pos counts within the piece, whose header is the start of the content itself. With 40 header
// bytes and a body at 1000..1500, reading 20 bytes at pos 30 takes content bytes 30..39 and then
// 1000..1009.
bool ContentReader::ReadPiece(const PlaybackPiece& piece, std::uint64_t pos, std::uint8_t* out,
                              std::size_t count) {
  if (pos < piece.headerBytes) {
    const auto head =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, piece.headerBytes - pos));
    if (!Read(pos, out, head)) return false;
    pos += head;
    out += head;
    count -= head;
  }
  if (count == 0) return true;
  const std::uint64_t at = pos - piece.headerBytes;
  // Subtracting after the first test avoids a sum that could wrap around.
  if (at > piece.body.Size() || count > piece.body.Size() - at) return false;
  return Read(piece.body.begin + at, out, count);
}

std::optional<std::vector<std::uint8_t>> ExpectedPlaybackBytes(const RecordFile& file,
                                                               std::int64_t startOffset,
                                                               std::int64_t endOffset) {
  const auto piece = PlaybackPieceFor(file, startOffset, endOffset);
  if (!piece) return std::nullopt;
  std::vector<std::uint8_t> bytes(piece->Size());
  ContentReader reader(file.content);
  // An empty piece succeeds without a read, as data() of an empty vector may be null.
  if (!bytes.empty() && !reader.ReadPiece(*piece, 0, bytes.data(), bytes.size())) {
    return std::nullopt;
  }
  return bytes;
}

RecordFile MakeGeneratedFile(int channel, std::uint16_t recordType,
                             const platform::SYSTEMTIME& start, const platform::SYSTEMTIME& end,
                             const std::string& formatMark, std::uint64_t size) {
  RecordFile f;
  f.recordType = recordType;
  f.start = start;
  f.end = end;
  f.content.formatMark = formatMark;
  f.content.size = size;
  // Only channel, type and start time enter the seed, so the same recording has the same bytes in
  // every run, whatever its end or size.
  f.content.seed = SplitMix64(static_cast<std::uint64_t>(channel) << 48 ^
                              static_cast<std::uint64_t>(platform::CivilSeconds(start)) ^
                              static_cast<std::uint64_t>(recordType) << 40);
  return f;
}

RecordFile MakeVideoFile(const std::string& recorder, int channel, std::uint16_t recordType,
                         const platform::SYSTEMTIME& start, const platform::SYSTEMTIME& end,
                         const std::string& formatMark) {
  RecordFile f;
  f.recordType = recordType;
  f.start = start;
  f.end = end;
  f.content.formatMark = formatMark;
  // DurationSeconds reads f.start and f.end, so both must be set before this.
  f.content.video =
      VideoParams{recorder, channel, platform::CivilSeconds(start), DurationSeconds(f), formatMark};
  return f;
}

}  // namespace recorder_sim
