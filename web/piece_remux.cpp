/*
 * Reads packets from the input, corrects their timestamps and passes them to FFmpeg's MP4 muxer,
 * whose output comes back through Collect into pending_. Open has to succeed before Next can give
 * any bytes. Next copies packets until pending_ holds something, then hands all of it over. The
 * first packet that cannot be read or written leads to Finish, whose last bytes go out the same
 * way before Next turns empty.
 */
#include "web/piece_remux.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include "players/player_api.h"

namespace web {

namespace {

constexpr int kIoBufferBytes = 64 * 1024;

}  // namespace

// The muxer context does not own the custom I/O, so that is freed separately. Its buffer goes
// through io_->buffer, because FFmpeg may have replaced the one allocated in Open, and
// avio_context_free does not release it.
PieceRemux::~PieceRemux() {
  if (output_ != nullptr) avformat_free_context(output_);
  if (io_ != nullptr) {
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
  av_packet_free(&packet_);
}

int PieceRemux::Collect(void* opaque, std::uint8_t* data, int size) {
  static_cast<PieceRemux*>(opaque)->pending_.append(reinterpret_cast<const char*>(data),
                                                    static_cast<std::size_t>(size));
  return size;
}

bool PieceRemux::Open(const std::string& hostPath) {
  // An object serves one piece: once the output context exists, another Open is refused.
  if (output_ != nullptr || !input_.Open(hostPath, players::kStreamHeaderBytes)) return false;
  packet_ = av_packet_alloc();
  if (packet_ == nullptr || avformat_alloc_output_context2(&output_, nullptr, "mp4", nullptr) < 0)
    return false;
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
  if (buffer != nullptr)
    io_ =
        avio_alloc_context(buffer, kIoBufferBytes, 1, this, nullptr, &PieceRemux::Collect, nullptr);
  if (io_ == nullptr) {
    // Until avio_alloc_context succeeds the buffer belongs to this function; av_free accepts null.
    av_free(buffer);
    return false;
  }
  output_->pb = io_;
  output_->flags |= AVFMT_FLAG_CUSTOM_IO;
  AVStream* video = avformat_new_stream(output_, nullptr);
  if (video == nullptr || avcodec_parameters_copy(video->codecpar, input_.Video()->codecpar) < 0)
    return false;
  // The source container's tag may not be valid in MP4; zero lets the muxer choose one.
  video->codecpar->codec_tag = 0;
  video->time_base = input_.Video()->time_base;
  // No index at the end, which a stream cannot wait for: a fragment per key
  // frame, or sooner when one grows too long.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
  av_dict_set_int(&options, "frag_size", kMaxFragmentBytes, 0);
  started_ = avformat_write_header(output_, &options) >= 0;
  av_dict_free(&options);
  // Pushes the header out of the I/O buffer into pending_, so the first Next can return it.
  if (started_) avio_flush(io_);
  return started_;
}

std::string PieceRemux::Next() {
  // The muxer holds packets back until a fragment is complete, so many copies may pass before any
  // bytes appear.
  while (pending_.empty() && !finished_) {
    if (!CopyPacket()) Finish();
  }
  std::string chunk;
  chunk.swap(pending_);
  return chunk;
}

bool PieceRemux::CopyPacket() {
  if (!started_ || av_read_frame(input_.Format(), packet_) < 0) return false;
  const AVStream* in = input_.Video();
  bool ok = true;
  if (packet_->stream_index == input_.VideoIndex()) {
    // A missing stamp is taken from the other one; a packet with neither is skipped without ending
    // the copy.
    if (packet_->dts == AV_NOPTS_VALUE) packet_->dts = packet_->pts;
    if (packet_->pts == AV_NOPTS_VALUE) packet_->pts = packet_->dts;
    if (packet_->dts != AV_NOPTS_VALUE) {
      // The piece's clock starts at 0, and runs forward even where the
      // recorder's stamps do not.
      if (firstDts_ == INT64_MIN) firstDts_ = packet_->dts;
      packet_->dts -= firstDts_;
      packet_->pts -= firstDts_;
      // Decode times must rise: stamps 100, 200, 150 become 0, 100 and 101. Presentation may not
      // come before decoding, hence the next line.
      if (lastDts_ != INT64_MIN && packet_->dts <= lastDts_) packet_->dts = lastDts_ + 1;
      if (packet_->pts < packet_->dts) packet_->pts = packet_->dts;
      lastDts_ = packet_->dts;
      packet_->stream_index = 0;
      packet_->pos = -1;
      // Writing the header may have changed the output stream's time base, so it is read from the
      // stream here.
      av_packet_rescale_ts(packet_, in->time_base, output_->streams[0]->time_base);
      ok = av_write_frame(output_, packet_) >= 0;
    }
  }
  av_packet_unref(packet_);
  return ok;
}

void PieceRemux::Finish() {
  finished_ = true;
  if (!started_) return;
  // Writes out the fragment still being gathered; this is only allowed after a successful header.
  av_write_trailer(output_);
  avio_flush(io_);
}

}  // namespace web
