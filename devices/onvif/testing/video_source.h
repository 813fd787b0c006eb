// H.264 and H.265 test media: frames of a known picture each, encoded with
// libavcodec, and the decoding that tells whether a file holds exactly those
// frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devices/onvif/video_depacketizer.h"

namespace onvif::testing {

struct EncodedFrame {
  std::vector<std::uint8_t> annexB;  // parameter sets in band before each keyframe
  bool keyframe = false;
};

struct VideoClip {
  VideoCodec codec = VideoCodec::kH264;
  int width = 0;
  int height = 0;
  int fps = 0;
  std::vector<EncodedFrame> frames;
};

// `count` frames, a keyframe every `gop`, each picture drawn from its index.
VideoClip EncodeClip(int count, int fps, int gop, int width = 160, int height = 120,
                     VideoCodec codec = VideoCodec::kH264);

// The NAL units of an Annex B stream, without start codes.
std::vector<std::vector<std::uint8_t>> SplitAnnexB(const std::vector<std::uint8_t>& annexB);

// The clip as the replay writes it: fragmented MP4, frame i at i / fps.
std::vector<std::uint8_t> FragmentedMp4Of(const VideoClip& clip);

// A checksum of each decoded picture of the frames [first, last] of the clip,
// decoded from the keyframe at `first`.
std::vector<std::uint64_t> DecodedSums(const VideoClip& clip, std::size_t first, std::size_t last);

struct FileFrames {
  bool opened = false;
  bool firstIsKeyframe = false;
  double durationSeconds = 0;  // first to last frame time, plus one frame
  std::vector<std::uint64_t> sums;
  int decodeErrors = 0;
};
// Demuxes and decodes a media file (any libavformat format).
FileFrames DecodeFile(const std::string& path);

}  // namespace onvif::testing
