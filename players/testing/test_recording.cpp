/*
 * Encodes a short clip of solid-colour frames with FFmpeg and stores it behind a fixed-size
 * header. WriteRecording has EncodeStream write a plain container file beside the target, reads it
 * back, puts the padded mark in front and removes the intermediate file. EncodeStream paints each
 * frame through ToYuv and passes it to WritePackets, which also empties the encoder before the
 * trailer is written.
 */
#include "players/testing/test_recording.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "players/player_api.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

namespace players::testing {
namespace {

// YUV of an 0xRRGGBB colour (BT.601, limited range).
void ToYuv(std::uint32_t rgb, int& y, int& u, int& v) {
  const int r = static_cast<int>((rgb >> 16) & 0xFF);
  const int g = static_cast<int>((rgb >> 8) & 0xFF);
  const int b = static_cast<int>(rgb & 0xFF);
  // Integer arithmetic scaled by 256; the 128 inside the brackets rounds before the shift.
  // 0xFF0000 gives y = (16830 + 128 >> 8) + 16 = 82, u = 90 and v = 240.
  y = ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
  u = ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
  v = ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
}

// Called once per frame, then once with a null frame, which tells the encoder to give up what it
// still holds. One frame may yield no packet or several, hence the loop.
bool WritePackets(AVCodecContext* codec, AVFormatContext* format, AVStream* stream,
                  const AVFrame* frame, const RecordingParams& params) {
  if (avcodec_send_frame(codec, frame) < 0) return false;
  AVPacket* packet = av_packet_alloc();
  bool ok = true;
  for (;;) {
    const int got = avcodec_receive_packet(codec, packet);
    // Neither code is an error: the encoder wants another frame, or it is fully drained.
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
    if (got < 0) {
      ok = false;
      break;
    }
    packet->duration = 1;  // one frame: the last frame counts in the length
    // Tested before rescaling, while pts still counts frames because the codec time base is one
    // frame.
    const bool last = packet->pts == params.frames - 1;
    // The muxer may have replaced the stream's time base when the header was written, so codec
    // units cannot be used directly.
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    if (last) {
      // With a stream time base of 1/12800, a delay of 2000 ms becomes 25600 units. Shifting pts
      // and dts alike keeps their order within the packet.
      const std::int64_t delay =
          av_rescale_q(params.lastFrameDelayMs, AVRational{1, 1000}, stream->time_base);
      packet->pts += delay;
      packet->dts += delay;
    }
    packet->stream_index = stream->index;
    // The call takes over the packet's data and leaves it blank, so the same packet can be
    // received into again. After a failed write the loop still drains the encoder, but the result
    // stays false.
    if (av_interleaved_write_frame(format, packet) < 0) ok = false;
  }
  av_packet_free(&packet);
  return ok;
}

// Each step after the context is allocated runs only while ok holds, so a failure falls through to
// the one cleanup block at the end.
bool EncodeStream(const std::string& path, const RecordingParams& params) {
  AVFormatContext* format = nullptr;
  if (avformat_alloc_output_context2(&format, nullptr, params.container.c_str(), path.c_str()) <
      0) {
    return false;
  }
  const AVCodec* encoder = avcodec_find_encoder_by_name(params.codec.c_str());
  AVStream* stream = encoder != nullptr ? avformat_new_stream(format, nullptr) : nullptr;
  AVCodecContext* codec = encoder != nullptr ? avcodec_alloc_context3(encoder) : nullptr;
  AVFrame* frame = av_frame_alloc();
  bool ok = stream != nullptr && codec != nullptr && frame != nullptr;
  if (ok) {
    codec->width = params.width;
    codec->height = params.height;
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    codec->time_base = AVRational{1, params.framesPerSecond};
    codec->framerate = AVRational{params.framesPerSecond, 1};
    // A key frame at least every half second: 25 / 2 = 12 frames.
    codec->gop_size = params.framesPerSecond / 2;
    codec->max_b_frames = 0;
    codec->qmin = codec->qmax = 2;
    // Containers such as MP4 keep the codec headers outside the packets; the flag has to be set
    // before the encoder is opened.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ok = avcodec_open2(codec, encoder, nullptr) >= 0 &&
         avcodec_parameters_from_context(stream->codecpar, codec) >= 0;
    stream->time_base = codec->time_base;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = params.width;
    frame->height = params.height;
  }
  // The buffer is sized from the frame's format, width and height, so those must be set first.
  ok = ok && av_frame_get_buffer(frame, 0) >= 0;
  ok = ok && avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
  ok = ok && avformat_write_header(format, nullptr) >= 0;
  for (int i = 0; ok && i < params.frames; ++i) {
    // With 2 colours and 50 frames, frame 24 gives 48 / 50 = 0 and frame 25 gives 50 / 50 = 1.
    const std::size_t which = static_cast<std::size_t>(i) * params.colours.size() /
                              static_cast<std::size_t>(params.frames);
    int y, u, v;
    ToYuv(params.colours[which], y, u, v);
    // The encoder may still refer to the previous picture; this copies the buffer when it is
    // shared, so repainting cannot alter a queued frame.
    ok = av_frame_make_writable(frame) >= 0;
    for (int row = 0; ok && row < params.height; ++row) {
      // Rows are linesize bytes apart, which can be more than the width because of alignment.
      std::fill_n(frame->data[0] + std::ptrdiff_t{row} * frame->linesize[0], params.width, y);
    }
    // 4:2:0 chroma has half the size both ways: 80 x 60 for a 160 x 120 picture.
    for (int row = 0; ok && row < params.height / 2; ++row) {
      std::fill_n(frame->data[1] + std::ptrdiff_t{row} * frame->linesize[1], params.width / 2, u);
      std::fill_n(frame->data[2] + std::ptrdiff_t{row} * frame->linesize[2], params.width / 2, v);
    }
    frame->pts = i;
    ok = ok && WritePackets(codec, format, stream, frame, params);
  }
  ok = ok && WritePackets(codec, format, stream, nullptr, params);
  ok = ok && av_write_trailer(format) >= 0;
  // Freeing the format context does not close the file, so that happens first.
  if (format->pb != nullptr) avio_closep(&format->pb);
  av_frame_free(&frame);
  avcodec_free_context(&codec);
  avformat_free_context(format);
  return ok;
}

}  // namespace

bool WriteRecording(const std::string& hostPath, const std::string& mark,
                    const RecordingParams& params) {
  const std::string stream = hostPath + ".stream";
  if (!EncodeStream(stream, params)) {
    std::remove(stream.c_str());
    return false;
  }
  std::string header = mark;
  // Pads with NULs so that the container starts at exactly kStreamHeaderBytes, whatever the mark's
  // length.
  header.resize(kStreamHeaderBytes, '\0');
  std::ifstream in(stream, std::ios::binary);
  const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Closed before removal, since Windows refuses to delete an open file.
  in.close();
  std::remove(stream.c_str());
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  out << header << body;
  return static_cast<bool>(out) && !body.empty();
}

std::string PlayCtrlMark() {
  return "IMKH";
}
std::string DhPlayMark() {
  return "DAHUA";
}
std::string NVPlayM4Mark() {
  return "NVM4";
}
std::string Mp4PlayMark() {
  static const unsigned char kMark[] = {0x00, 0x00, 0x01, 0xC6, 0x4D, 0x50, 0x47, 0x34, 0x01, 0x00,
                                        0x19, 0x20, 0xA1, 0x07, 0x00, 0x60, 0x01, 0x20, 0x01};
  // The length is passed explicitly: the sequence starts with a zero byte, so reading it as a C
  // string would give an empty mark.
  return std::string(reinterpret_cast<const char*>(kMark), sizeof kMark);
}

}  // namespace players::testing
