// H.264 test media: frames of a known picture each, encoded with libavcodec,
// and the decoding that tells whether a file holds exactly those frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace onvif::test {

struct EncodedFrame {
  std::vector<std::uint8_t> annexB;  // parameter sets in band before each keyframe
  bool keyframe = false;
};

struct H264Clip {
  int width = 0;
  int height = 0;
  int fps = 0;
  std::vector<EncodedFrame> frames;
};

// `count` frames, a keyframe every `gop`, each picture drawn from its index.
H264Clip EncodeClip(int count, int fps, int gop, int width = 160, int height = 120);

// The clip as the replay writes it: fragmented MP4, frame i at i / fps.
std::vector<std::uint8_t> FragmentedMp4Of(const H264Clip& clip);

// A checksum of each decoded picture of the frames [first, last] of the clip,
// decoded from the keyframe at `first`.
std::vector<std::uint64_t> DecodedSums(const H264Clip& clip, std::size_t first, std::size_t last);

struct FileFrames {
  bool opened = false;
  bool firstIsKeyframe = false;
  double durationSeconds = 0;  // first to last frame time, plus one frame
  std::vector<std::uint64_t> sums;
  int decodeErrors = 0;
};
// Demuxes and decodes a media file (any libavformat format).
FileFrames DecodeFile(const std::string& path);

}  // namespace onvif::test
