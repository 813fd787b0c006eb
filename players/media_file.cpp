#include "players/media_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

constexpr int kIoBufferBytes = 32 * 1024;
// A recording holds a video stream and perhaps sound; a file that declares
// hundreds of streams is not one.
constexpr int kMaxStreams = 16;
// The scaler stores whole blocks of up to 16 pixels, so past a row's end
// when the width is not a multiple of 16: each row is padded to a block.
constexpr int kRowAlignBytes = 16 * 4;

// A recording is one self-contained file: a playlist or concatenation
// inside it must not make the library open other files or addresses.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

// Regular files only, and without blocking: a named pipe or a device node
// under a recording's name would otherwise hang the caller.
std::FILE* OpenRegularFile(const std::string& hostPath) {
  const int fd = open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "rb");
  if (file == nullptr) close(fd);
  return file;
}

// A plain ISO base-media file (an ftyp box first, as backups of standard
// recorders are) has no stream header before its container.
bool StartsWithFtypBox(std::FILE* file) {
  std::uint8_t head[8];
  const bool box = std::fread(head, 1, sizeof head, file) == sizeof head &&
                   ((std::uint32_t{head[0]} << 24) | (std::uint32_t{head[1]} << 16) |
                    (std::uint32_t{head[2]} << 8) | head[3]) >= 8 &&
                   std::memcmp(head + 4, "ftyp", 4) == 0;
  std::rewind(file);
  return box;
}

}  // namespace

MediaFile::~MediaFile() {
  Close();
}

int MediaFile::ReadPacket(void* opaque, std::uint8_t* buffer, int size) {
  auto* self = static_cast<MediaFile*>(opaque);
  const std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(size), self->file_);
  if (got == 0) return AVERROR_EOF;
  return static_cast<int>(got);
}

// Offsets as the demuxer sees them: the stream header is not part of the
// stream.
std::int64_t MediaFile::SeekStream(void* opaque, std::int64_t offset, int whence) {
  auto* self = static_cast<MediaFile*>(opaque);
  if (whence & AVSEEK_SIZE) return self->streamBytes_;
  std::int64_t target = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      target = offset;
      break;
    case SEEK_CUR:
      target = static_cast<std::int64_t>(std::ftell(self->file_)) - self->headerBytes_ + offset;
      break;
    case SEEK_END:
      target = self->streamBytes_ + offset;
      break;
    default:
      return -1;
  }
  if (target < 0 ||
      std::fseek(self->file_, static_cast<long>(target + self->headerBytes_), SEEK_SET) != 0) {
    return -1;
  }
  return target;
}

bool MediaFile::Open(const std::string& hostPath, long headerBytes) {
  Close();
  file_ = OpenRegularFile(hostPath);
  if (file_ == nullptr) return false;
  headerBytes_ = StartsWithFtypBox(file_) ? 0 : headerBytes;
  if (std::fseek(file_, 0, SEEK_END) != 0) {
    Close();
    return false;
  }
  streamBytes_ = static_cast<std::int64_t>(std::ftell(file_)) - headerBytes_;
  if (streamBytes_ <= 0 || std::fseek(file_, headerBytes_, SEEK_SET) != 0) {
    Close();
    return false;
  }
  // The container is chosen from its marks, not by letting every demuxer
  // probe the bytes.
  std::uint8_t head[kContainerSniffBytes];
  const std::size_t headBytes = std::fread(head, 1, sizeof head, file_);
  const AVInputFormat* container = ContainerOf(head, headBytes);
  if (container == nullptr || std::fseek(file_, headerBytes_, SEEK_SET) != 0) {
    Close();
    return false;
  }

  // The I/O context owns its buffer from here on (FFmpeg may replace it:
  // Close frees the one it holds then); until it exists, the buffer is ours.
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
  if (buffer != nullptr) {
    io_ = avio_alloc_context(buffer, kIoBufferBytes, 0, this, &MediaFile::ReadPacket, nullptr,
                             &MediaFile::SeekStream);
  }
  if (io_ == nullptr) av_free(buffer);
  format_ = avformat_alloc_context();
  if (io_ == nullptr || format_ == nullptr) {
    Close();
    return false;
  }
  format_->pb = io_;
  format_->flags |= AVFMT_FLAG_CUSTOM_IO;
  format_->io_open = &RefuseNestedOpen;
  // Demuxers that open their parts through contexts of their own inherit
  // the protocol list instead: no protocol is allowed.
  format_->protocol_whitelist = av_strdup("none");
  format_->format_whitelist = av_strdup(kContainerWhitelist);
  format_->codec_whitelist = av_strdup(kDecoderWhitelist);
  format_->max_streams = kMaxStreams;
  if (avformat_open_input(&format_, nullptr, container, nullptr) < 0) {
    format_ = nullptr;  // freed by the failed open
    Close();
    return false;
  }
  const AVCodec* decoder = nullptr;
  if (!FindStreamInfo() ||
      (stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0)) < 0) {
    Close();
    return false;
  }
  AVStream* stream = format_->streams[stream_];
  if (!IsPlayableCodec(decoder->id) ||
      !IsPlayablePictureSize(stream->codecpar->width, stream->codecpar->height)) {
    Close();
    return false;
  }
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

// The decoders that look at the first packets are held to the same caps as
// the one that plays the stream.
bool MediaFile::FindStreamInfo() {
  std::vector<AVDictionary*> options(format_->nb_streams, nullptr);
  for (AVDictionary*& o : options) {
    av_dict_set_int(&o, "max_pixels", kMaxPicturePixels, 0);
    av_dict_set(&o, "codec_whitelist", kDecoderWhitelist, 0);
  }
  const bool found = avformat_find_stream_info(format_, options.data()) >= 0;
  for (AVDictionary*& o : options) av_dict_free(&o);
  return found;
}

void MediaFile::Close() {
  sws_freeContext(scaler_);
  scaler_ = nullptr;
  av_packet_free(&packet_);
  av_frame_free(&decoded_);
  avcodec_free_context(&codec_);
  if (format_ != nullptr) avformat_close_input(&format_);
  if (io_ != nullptr) {
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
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
