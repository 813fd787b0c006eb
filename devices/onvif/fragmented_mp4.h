// H.264 or H.265 access units into fragmented MP4 with libavformat: a
// fragment per keyframe, handed on as soon as it is written, so nothing
// accumulates.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "devices/onvif/video_depacketizer.h"

struct AVFormatContext;
struct AVIOContext;
struct AVPacket;

namespace onvif {

class FragmentedMp4Writer {
 public:
  using Sink = std::function<void(const std::uint8_t* data, std::size_t size)>;
  FragmentedMp4Writer(VideoCodec codec, Sink sink);
  ~FragmentedMp4Writer();
  FragmentedMp4Writer(const FragmentedMp4Writer&) = delete;
  FragmentedMp4Writer& operator=(const FragmentedMp4Writer&) = delete;

  // Units before the first keyframe are skipped (nothing could decode
  // them); the file starts at the first keyframe once the parameter sets
  // are known (VideoDepacketizer::ParameterSets). False on a muxing error.
  bool Write(const AccessUnit& unit, const std::vector<std::vector<std::uint8_t>>& parameterSets);
  // Writes the last fragment; false when nothing was written or on an error.
  bool Finish();
  bool started() const { return format_ != nullptr; }

 private:
  bool Open(const AccessUnit& unit, const std::vector<std::vector<std::uint8_t>>& parameterSets);
  static int WritePacket(void* opaque, std::uint8_t* data, int size);
  // Writes the unit held back, now that its duration is known.
  bool WritePending(std::int64_t duration);

  VideoCodec codec_;
  Sink sink_;
  AVFormatContext* format_ = nullptr;
  AVIOContext* io_ = nullptr;
  bool failed_ = false;
  bool finished_ = false;
  std::uint32_t firstTimestamp_ = 0;
  std::int64_t unwrapped_ = 0;  // last timestamp, past 32-bit wraps
  std::uint32_t lastTimestamp_ = 0;
  std::int64_t lastDts_ = -1;
  // Each unit waits for the next: its duration is the distance to it.
  AVPacket* pending_ = nullptr;
  std::int64_t lastDuration_ = 0;
};

}  // namespace onvif
