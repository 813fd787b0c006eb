// The video of a simulated recording: a moving test picture with the
// recorder, channel and wall-clock time burnt in, encoded (H.264, or MPEG-4
// Part 2 where no H.264 encoder is built in) into an MPEG transport stream
// behind the 64-byte stream header. Every key frame starts a closed group
// of pictures and is preceded by the stream's tables, so the stream can be
// cut at any key frame and still plays.
//
// The bytes depend only on the description and the FFmpeg build, so a test
// can compute what any playback streams. Each recording is encoded once per
// process and kept (EncodedVideoFor), and perhaps in a cache folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace recorder_sim {

constexpr int kVideoWidth = 320;
constexpr int kVideoHeight = 240;
constexpr int kVideoFramesPerSecond = 2;
constexpr int kVideoKeyFrameInterval = 4;  // frames: a key frame every 2 s
constexpr std::uint64_t kVideoHeaderBytes = 64;

struct VideoParams {
  std::string recorder;              // burnt in
  int channel = 1;                   // from 1, burnt in
  std::int64_t startSeconds = 0;     // civil seconds of the first frame
  std::int64_t durationSeconds = 0;  // the recording's length
  std::string formatMark;            // at the start of the stream header
};

struct EncodedVideo {
  // The whole file: the stream header, then the transport stream.
  std::vector<std::uint8_t> bytes;
  // Offset in bytes of each frame's first packet; frame i shows second
  // i / kVideoFramesPerSecond of the recording.
  std::vector<std::uint64_t> frameOffsets;
};

// Where encoded recordings are also kept as files, so that another process
// (the simulator and a check of what it served) encodes each only once.
// Empty (the default): in memory only.
void SetVideoCacheFolder(const std::string& hostFolder);

// Encodes the recording, or returns the one encoded before (in this process
// or in the cache folder); nullptr when no encoder is available.
std::shared_ptr<const EncodedVideo> EncodedVideoFor(const VideoParams& params);
// Encodes it afresh.
std::shared_ptr<const EncodedVideo> EncodeVideo(const VideoParams& params);

// Frames of a recording of that many seconds (at least one).
std::int64_t VideoFrameCount(std::int64_t durationSeconds);

}  // namespace recorder_sim
