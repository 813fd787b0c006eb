// H.264 or H.265 access units into fragmented MP4 with libavformat: a
// fragment per keyframe, handed on as soon as it is written, so nothing
// accumulates. Frames are timed by the recording's clock (the ONVIF NTP
// time of each unit) where the recorder gives it, since recorders let their
// RTP clocks leap; otherwise by RTP time, rebased where it leaps or
// restarts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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
  // are known (VideoDepacketizer::ParameterSets). A unit whose time does not
  // advance (a frame sent again, a step back) is left out. False on a muxing
  // error.
  bool Write(const AccessUnit& unit, const std::vector<std::vector<std::uint8_t>>& parameterSets);
  // Writes the last fragment; false when nothing was written or on an error.
  bool Finish();
  bool started() const { return format_ != nullptr; }
  // The length of what was written, first frame to the end of the last,
  // once finished.
  double Seconds() const;

 private:
  bool Open(const AccessUnit& unit, const std::vector<std::vector<std::uint8_t>>& parameterSets);
  static int WritePacket(void* opaque, std::uint8_t* data, int size);
  // The unit's time in 90 kHz ticks from the first written, nullopt to drop it.
  std::optional<std::int64_t> TimeOf(const AccessUnit& unit);
  // Writes the unit held back, now that its duration is known.
  bool WritePending(std::int64_t duration);

  VideoCodec codec_;
  Sink sink_;
  AVFormatContext* format_ = nullptr;
  AVIOContext* io_ = nullptr;
  bool failed_ = false;
  bool finished_ = false;
  std::optional<std::uint64_t> firstNtp_;  // timed by NTP when the first unit had it
  std::uint32_t lastTimestamp_ = 0;        // RTP, of the last unit written
  // Each unit waits for the next: its duration is the distance to it.
  AVPacket* pending_ = nullptr;
  std::int64_t pendingTime_ = 0;   // 90 kHz ticks from the first unit
  std::int64_t lastDuration_ = 0;  // ticks, of the last unit written
};

}  // namespace onvif
