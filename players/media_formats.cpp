/*
 * Decides what may be played: the container by its first bytes, then the codec and the picture
 * size. ContainerOf returns null for unknown bytes, and MediaFile then stops before any demuxer
 * runs.
 */
#include "players/media_formats.h"

#include <cstring>
#include <initializer_list>

extern "C" {
#include <libavformat/avformat.h>
}

namespace players {
namespace {

constexpr std::size_t kTsPacketBytes = 188;

// A box starts with a 4-byte size, so its type is at bytes 4 to 7.
bool IsMp4Box(const std::uint8_t* head, std::size_t size) {
  if (size < 8) return false;
  for (const char* box : {"ftyp", "moov", "mdat", "free", "skip", "wide"}) {
    if (std::memcmp(head + 4, box, 4) == 0) return true;
  }
  return false;
}

}  // namespace

const AVInputFormat* ContainerOf(const std::uint8_t* head, std::size_t size) {
  static const std::uint8_t kEbml[] = {0x1A, 0x45, 0xDF, 0xA3};
  static const std::uint8_t kPackStart[] = {0x00, 0x00, 0x01, 0xBA};
  const char* name = nullptr;
  if (IsMp4Box(head, size)) {
    name = "mp4";
  } else if (size >= 4 && std::memcmp(head, kEbml, 4) == 0) {
    name = "matroska";
  } else if (size > kTsPacketBytes && head[0] == 0x47 && head[kTsPacketBytes] == 0x47) {
    name = "mpegts";
  } else if (size >= 4 && std::memcmp(head, kPackStart, 4) == 0) {
    name = "mpeg";
  }
  return name != nullptr ? av_find_input_format(name) : nullptr;
}

bool IsPlayableCodec(AVCodecID codec) {
  return codec == AV_CODEC_ID_MPEG4 || codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_HEVC;
}

bool IsPlayablePictureSize(int width, int height) {
  // The product is taken in 64 bits so that it cannot overflow an int.
  return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         static_cast<std::int64_t>(width) * height <= kMaxPicturePixels;
}

}  // namespace players
