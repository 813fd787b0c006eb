// What the player libraries agree to read: the containers and video codecs
// that recorders write, and the largest picture they decode. Everything
// else is refused before FFmpeg looks at it, so a hostile file reaches no
// other demuxer or decoder and cannot make a frame buffer of any size.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavcodec/codec_id.h>
}

struct AVInputFormat;

namespace players {

// MP4 (and its MOV form), Matroska, MPEG transport and program streams, by
// FFmpeg's demuxer names.
inline constexpr const char* kContainerWhitelist = "mov,matroska,mpegts,mpeg";
// MPEG-4 Part 2, H.264, H.265, by FFmpeg's decoder names.
inline constexpr const char* kDecoderWhitelist = "mpeg4,h264,hevc";

// 8K UHD at most, no side above 8192.
inline constexpr int kMaxPictureSide = 8192;
inline constexpr std::int64_t kMaxPicturePixels = 7680LL * 4320LL;

// Bytes of the stream's start that ContainerOf looks at.
inline constexpr std::size_t kContainerSniffBytes = 512;

// The demuxer for a stream that starts with these bytes, from its own
// marks; null for any other container.
const AVInputFormat* ContainerOf(const std::uint8_t* head, std::size_t size);

bool IsPlayableCodec(AVCodecID codec);

// Within the caps and not empty.
bool IsPlayablePictureSize(int width, int height);

}  // namespace players
