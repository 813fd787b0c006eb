// The container behind a recording's stream header, opened for reading
// packets: a regular file only, the container chosen from its own marks,
// nothing else opened from inside it, and its best video stream one of a
// codec and a picture size of media_formats.h. The player decodes what it
// reads; the web console copies it into another container.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct AVCodec;
struct AVFormatContext;
struct AVIOContext;
struct AVStream;

namespace players {

class StreamInput {
 public:
  StreamInput() = default;
  ~StreamInput();
  StreamInput(const StreamInput&) = delete;
  StreamInput& operator=(const StreamInput&) = delete;

  // Opens a host path whose stream starts headerBytes into the file (a file
  // that starts with an ISO base-media ftyp box is read from its start);
  // false, and closed, for anything the rules above refuse.
  bool Open(const std::string& hostPath, long headerBytes);
  void Close();
  bool IsOpen() const { return format_ != nullptr; }

  AVFormatContext* Format() const { return format_; }
  int VideoIndex() const { return stream_; }
  AVStream* Video() const;
  const AVCodec* Decoder() const { return decoder_; }

 private:
  static int ReadPacket(void* opaque, std::uint8_t* buffer, int size);
  static std::int64_t SeekStream(void* opaque, std::int64_t offset, int whence);
  bool FindStreamInfo();

  std::FILE* file_ = nullptr;
  long headerBytes_ = 0;
  std::int64_t streamBytes_ = 0;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  const AVCodec* decoder_ = nullptr;
  int stream_ = -1;
};

}  // namespace players
