// One recording opened for decoding: the container that follows the stream
// header, its first video stream, frames converted to 32-bit pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "players/stream_input.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace players {

struct DecodedFrame {
  std::int64_t ptsMs = 0;
  int width = 0;
  int height = 0;
  int stride = 0;                    // bytes from a row to the next, width * 4 or more
  std::vector<std::uint8_t> pixels;  // 0xAARRGGBB, native byte order
};

class MediaFile {
 public:
  MediaFile() = default;
  ~MediaFile();
  MediaFile(const MediaFile&) = delete;
  MediaFile& operator=(const MediaFile&) = delete;

  // Opens a host path whose stream starts headerBytes into the file (a file
  // that starts with an ISO base-media ftyp box is read from its start);
  // false unless the stream is in a container and a codec of media_formats.h
  // and its picture is within the caps there.
  bool Open(const std::string& hostPath, long headerBytes);
  void Close();
  bool IsOpen() const { return format_ != nullptr; }

  std::int64_t DurationMs() const { return durationMs_; }
  // Typical distance of two frames.
  std::int64_t FrameIntervalMs() const { return frameIntervalMs_; }

  // The next frame in presentation order; false at the end of the stream.
  bool NextFrame(DecodedFrame& frame);
  // Positions so that the next frame is the first one at or after ms, and
  // decodes it into frame; false when no frame follows ms.
  bool SeekTo(std::int64_t ms, DecodedFrame& frame);

 private:
  void SeekNear(std::int64_t ms);
  bool Convert(DecodedFrame& frame);
  std::int64_t PtsMs(std::int64_t pts) const;

  StreamInput input_;
  AVFormatContext* format_ = nullptr;  // input_'s
  AVCodecContext* codec_ = nullptr;
  AVFrame* decoded_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* scaler_ = nullptr;
  int stream_ = -1;
  bool drained_ = false;
  bool havePacket_ = false;  // read, not yet taken by the decoder
  std::int64_t durationMs_ = 0;
  std::int64_t frameIntervalMs_ = 40;
};

}  // namespace players
