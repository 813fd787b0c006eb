// A piece as a simulated recorder streams it (the stream header, then H.264
// in a transport stream), and what FFmpeg finds in an MP4 answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/civil_time.h"
#include "simulators/recorder_sim/content.h"

namespace web::testing {

// The first seconds of a recording of 2027-01-01 08:00.
inline std::string SimulatedPiece(int seconds) {
  const auto start = platform::CivilFromSeconds(platform::DaysFromCivil(2027, 1, 1) * 86400 +
                                                std::int64_t{8} * 3600);
  const auto end = platform::CivilFromSeconds(platform::CivilSeconds(start) + 60);
  const auto file = recorder_sim::MakeVideoFile("Gate", 1, 2, start, end, "DAHUA");
  const auto bytes = recorder_sim::ExpectedPlaybackBytes(file, 0, seconds);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

struct Mp4 {
  std::string formatName;
  AVCodecID codec = AV_CODEC_ID_NONE;
  int frames = 0;
};

// What FFmpeg reads from a file of one stream; nullopt when it reads none.
inline std::optional<Mp4> ReadMp4(const std::string& path) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return std::nullopt;
  std::optional<Mp4> found;
  if (avformat_find_stream_info(format, nullptr) >= 0 && format->nb_streams == 1) {
    found = Mp4{format->iformat->name, format->streams[0]->codecpar->codec_id, 0};
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
      ++found->frames;
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
  }
  avformat_close_input(&format);
  return found;
}

}  // namespace web::testing
