// A piece copied on the fly, packet by packet and without decoding, from the
// container behind its stream header into fragmented MP4, which a browser's
// <video> plays as it arrives. Only the video stream is copied. Memory stays
// bounded whatever the piece's length: the answer is handed out a fragment
// at a time, and a fragment is cut at most kMaxFragmentBytes long.
#pragma once

#include <cstdint>
#include <string>

#include "players/stream_input.h"

struct AVFormatContext;
struct AVIOContext;
struct AVPacket;

namespace web {

constexpr int kMaxFragmentBytes = 1024 * 1024;

class PieceRemux {
 public:
  PieceRemux() = default;
  ~PieceRemux();
  PieceRemux(const PieceRemux&) = delete;
  PieceRemux& operator=(const PieceRemux&) = delete;

  // Opens the piece at a host path and makes the MP4's header; false when
  // the piece holds no video the player libraries would play.
  bool Open(const std::string& hostPath);

  // The answer's next bytes: the header first, then a fragment or more each
  // call; empty once the answer is complete. A piece broken part way ends
  // the answer after its last whole packet.
  std::string Next();

 private:
  static int Collect(void* opaque, std::uint8_t* data, int size);
  bool CopyPacket();
  void Finish();

  players::StreamInput input_;
  AVFormatContext* output_ = nullptr;
  AVIOContext* io_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::string pending_;
  std::int64_t firstDts_ = INT64_MIN;
  std::int64_t lastDts_ = INT64_MIN;
  bool started_ = false;  // the header is written
  bool finished_ = false;
};

}  // namespace web
