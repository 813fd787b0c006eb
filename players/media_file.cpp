#include "players/media_file.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "players/media_formats.h"

namespace players {
namespace {

// The scaler stores whole blocks of up to 16 pixels, so past a row's end
// when the width is not a multiple of 16: each row is padded to a block.
constexpr int kRowAlignBytes = 16 * 4;

}  // namespace

MediaFile::~MediaFile() {
  Close();
}

bool MediaFile::Open(const std::string& hostPath, long headerBytes) {
  Close();
  if (!input_.Open(hostPath, headerBytes)) return false;
  format_ = input_.Format();
  stream_ = input_.VideoIndex();
  const AVCodec* decoder = input_.Decoder();
  AVStream* stream = input_.Video();
  codec_ = avcodec_alloc_context3(decoder);
  if (codec_ == nullptr || avcodec_parameters_to_context(codec_, stream->codecpar) < 0) {
    Close();
    return false;
  }
  // The stream may announce a larger picture later on: the decoder refuses
  // it before allocating.
  codec_->max_pixels = kMaxPicturePixels;
  codec_->codec_whitelist = av_strdup(kDecoderWhitelist);
  if (avcodec_open2(codec_, decoder, nullptr) < 0) {
    Close();
    return false;
  }
  decoded_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (decoded_ == nullptr || packet_ == nullptr) {
    Close();
    return false;
  }

  if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
    durationMs_ = format_->duration / (AV_TIME_BASE / 1000);
  } else if (stream->duration != AV_NOPTS_VALUE) {
    durationMs_ = PtsMs(stream->duration);
  }
  const AVRational rate = av_guess_frame_rate(format_, stream, nullptr);
  if (rate.num > 0 && rate.den > 0) {
    frameIntervalMs_ = std::max<std::int64_t>(1, 1000LL * rate.den / rate.num);
  }
  drained_ = false;
  havePacket_ = false;
  return true;
}

void MediaFile::Close() {
  sws_freeContext(scaler_);
  scaler_ = nullptr;
  av_packet_free(&packet_);
  av_frame_free(&decoded_);
  avcodec_free_context(&codec_);
  input_.Close();
  format_ = nullptr;
  stream_ = -1;
  durationMs_ = 0;
  frameIntervalMs_ = 40;
}

std::int64_t MediaFile::PtsMs(std::int64_t pts) const {
  const AVRational base = format_->streams[stream_]->time_base;
  std::int64_t start = format_->streams[stream_]->start_time;
  if (start == AV_NOPTS_VALUE) start = 0;
  return av_rescale_q(pts - start, base, AVRational{1, 1000});
}

bool MediaFile::Convert(DecodedFrame& frame) {
  const int width = decoded_->width;
  const int height = decoded_->height;
  if (!IsPlayablePictureSize(width, height)) return false;
  scaler_ = sws_getCachedContext(scaler_, width, height,
                                 static_cast<AVPixelFormat>(decoded_->format), width, height,
                                 AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (scaler_ == nullptr) return false;
  frame.width = width;
  frame.height = height;
  frame.stride = (width * 4 + kRowAlignBytes - 1) / kRowAlignBytes * kRowAlignBytes;
  frame.pixels.resize(static_cast<std::size_t>(frame.stride) * static_cast<std::size_t>(height));
  std::uint8_t* planes[4] = {frame.pixels.data(), nullptr, nullptr, nullptr};
  int strides[4] = {frame.stride, 0, 0, 0};
  sws_scale(scaler_, decoded_->data, decoded_->linesize, 0, height, planes, strides);
  const std::int64_t pts = decoded_->best_effort_timestamp;
  frame.ptsMs = pts == AV_NOPTS_VALUE ? 0 : std::max<std::int64_t>(0, PtsMs(pts));
  return true;
}

bool MediaFile::NextFrame(DecodedFrame& frame) {
  if (!IsOpen()) return false;
  for (;;) {
    const int received = avcodec_receive_frame(codec_, decoded_);
    if (received == 0) {
      const bool converted = Convert(frame);
      av_frame_unref(decoded_);
      if (converted) return true;
      continue;
    }
    if (received != AVERROR(EAGAIN) || drained_) return false;  // the end, or a decoder error
    if (!havePacket_) {
      if (av_read_frame(format_, packet_) < 0) {
        drained_ = true;
        avcodec_send_packet(codec_, nullptr);
        continue;
      }
      if (packet_->stream_index != stream_) {
        av_packet_unref(packet_);
        continue;
      }
      havePacket_ = true;
    }
    // A full decoder keeps the packet until a frame has been taken out.
    if (avcodec_send_packet(codec_, packet_) != AVERROR(EAGAIN)) {
      av_packet_unref(packet_);
      havePacket_ = false;
    }
  }
}

void MediaFile::SeekNear(std::int64_t ms) {
  const AVStream* stream = format_->streams[stream_];
  std::int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
  const std::int64_t target = start + av_rescale_q(ms, AVRational{1, 1000}, stream->time_base);
  if (av_seek_frame(format_, stream_, target, AVSEEK_FLAG_BACKWARD) < 0) {
    av_seek_frame(format_, stream_, start, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
  }
  avcodec_flush_buffers(codec_);
  av_packet_unref(packet_);
  havePacket_ = false;
  drained_ = false;
}

bool MediaFile::SeekTo(std::int64_t ms, DecodedFrame& frame) {
  if (!IsOpen()) return false;
  ms = std::max<std::int64_t>(0, ms);
  // A transport stream is searched by the time stamps of its packets, which
  // can land after the key frame wanted or past the end: then search again
  // further back.
  for (std::int64_t back = 0;; back = back == 0 ? 1000 : back * 2) {
    const std::int64_t at = std::max<std::int64_t>(0, ms - back);
    SeekNear(at);
    bool any = false;
    bool late = false;
    while (NextFrame(frame)) {
      if (!any && frame.ptsMs > ms + 1 && at > 0) {
        late = true;
        break;
      }
      any = true;
      // Decode from the key frame up to the first frame at or after ms
      // (1 ms for rounding of the time base).
      if (frame.ptsMs + 1 >= ms) return true;
    }
    if ((any && !late) || at == 0) return false;  // no frame follows ms
  }
}

}  // namespace players
