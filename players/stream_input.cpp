#include "players/stream_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "players/media_formats.h"

namespace players {
namespace {

constexpr int kIoBufferBytes = 32 * 1024;
// A recording holds a video stream and perhaps sound; a file that declares
// hundreds of streams is not one.
constexpr int kMaxStreams = 16;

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

StreamInput::~StreamInput() {
  Close();
}

AVStream* StreamInput::Video() const {
  return format_ != nullptr && stream_ >= 0 ? format_->streams[stream_] : nullptr;
}

int StreamInput::ReadPacket(void* opaque, std::uint8_t* buffer, int size) {
  auto* self = static_cast<StreamInput*>(opaque);
  const std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(size), self->file_);
  if (got == 0) return AVERROR_EOF;
  return static_cast<int>(got);
}

// Offsets as the demuxer sees them: the stream header is not part of the
// stream.
std::int64_t StreamInput::SeekStream(void* opaque, std::int64_t offset, int whence) {
  auto* self = static_cast<StreamInput*>(opaque);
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

bool StreamInput::Open(const std::string& hostPath, long headerBytes) {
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
    io_ = avio_alloc_context(buffer, kIoBufferBytes, 0, this, &StreamInput::ReadPacket, nullptr,
                             &StreamInput::SeekStream);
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
  if (!FindStreamInfo() ||
      (stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder_, 0)) < 0) {
    Close();
    return false;
  }
  const AVStream* stream = format_->streams[stream_];
  if (!IsPlayableCodec(decoder_->id) ||
      !IsPlayablePictureSize(stream->codecpar->width, stream->codecpar->height)) {
    Close();
    return false;
  }
  return true;
}

// The decoders that look at the first packets are held to the same caps as
// the one that plays the stream.
bool StreamInput::FindStreamInfo() {
  std::vector<AVDictionary*> options(format_->nb_streams, nullptr);
  for (AVDictionary*& o : options) {
    av_dict_set_int(&o, "max_pixels", kMaxPicturePixels, 0);
    av_dict_set(&o, "codec_whitelist", kDecoderWhitelist, 0);
  }
  const bool found = avformat_find_stream_info(format_, options.data()) >= 0;
  for (AVDictionary*& o : options) av_dict_free(&o);
  return found;
}

void StreamInput::Close() {
  if (format_ != nullptr) avformat_close_input(&format_);
  if (io_ != nullptr) {
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  decoder_ = nullptr;
  stream_ = -1;
}

}  // namespace players
