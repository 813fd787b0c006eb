/*
 * Makes synthetic video and checks it by decoding. EncodeClip draws pictures from their index and
 * keeps one Annex B packet per frame; FragmentedMp4Of sends those frames through the RTP
 * depacketizer into the MP4 writer. DecodedSums decodes the clip directly and DecodeFile decodes a
 * file, and both reduce each picture to a checksum through Drain. Equal lists of sums therefore
 * mean that the file decodes to the same pictures in the same order.
 */
#include "devices/onvif/testing/video_source.h"

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include "devices/onvif/fragmented_mp4.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
// The H.265 encoder's thread pool syncs with atomics in a library not built
// for the race checker, which then sees races between its threads: what
// that library does itself is left unchecked.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the checker's own hook
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libx265.so\n";
}
#endif
#endif

namespace onvif::testing {
namespace {

// Each byte is xored in before a multiplication, so the order of the pixels counts as well as
// their values. Only the visible width of each row is read: linesize may include padding whose
// contents are not part of the picture.
std::uint64_t Sum(const AVFrame* f) {
  std::uint64_t h = 1469598103934665603ull;
  for (int plane = 0; plane < 3; ++plane) {
    const int w = plane == 0 ? f->width : (f->width + 1) / 2;
    const int rows = plane == 0 ? f->height : (f->height + 1) / 2;
    for (int y = 0; y < rows; ++y) {
      const std::uint8_t* line =
          f->data[plane] + static_cast<std::ptrdiff_t>(y) * f->linesize[plane];
      for (int x = 0; x < w; ++x) h = (h ^ line[x]) * 1099511628211ull;
    }
  }
  return h;
}

// One packet may yield no picture yet or several, so this takes pictures until the decoder has
// none ready. Called again after a null packet, it collects those the decoder still held back.
void Drain(AVCodecContext* decoder, std::vector<std::uint64_t>* sums) {
  AVFrame* frame = av_frame_alloc();
  while (avcodec_receive_frame(decoder, frame) == 0) sums->push_back(Sum(frame));
  av_frame_free(&frame);
}

AVCodecID IdOf(VideoCodec codec) {
  return codec == VideoCodec::kH264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC;
}

// Without par the decoder knows nothing but the codec, so the stream itself must carry its
// parameter sets.
AVCodecContext* OpenDecoder(AVCodecID id, const AVCodecParameters* par) {
  const AVCodec* codec = avcodec_find_decoder(id);
  AVCodecContext* d = avcodec_alloc_context3(codec);
  if (par) avcodec_parameters_to_context(d, par);
  d->thread_count = 1;
  avcodec_open2(d, codec, nullptr);
  return d;
}

}  // namespace

VideoClip EncodeClip(int count, int fps, int gop, int width, int height, VideoCodec videoCodec) {
  VideoClip clip;
  clip.codec = videoCodec;
  clip.width = width;
  clip.height = height;
  clip.fps = fps;
  av_log_set_level(AV_LOG_ERROR);
  const bool h264 = videoCodec == VideoCodec::kH264;
  const AVCodec* codec = avcodec_find_encoder_by_name(h264 ? "libx264" : "libx265");
  AVCodecContext* e = avcodec_alloc_context3(codec);
  e->width = width;
  e->height = height;
  e->pix_fmt = AV_PIX_FMT_YUV420P;
  e->time_base = AVRational{1, fps};
  e->framerate = AVRational{fps, 1};
  // Equal maximum and minimum keyframe distances, with scene cut detection off below, fix the
  // keyframes by index: gop 10 puts them at frames 0, 10 and 20.
  e->gop_size = gop;
  e->keyint_min = gop;
  // Without B-frames packets leave the encoder in display order, so clip.frames[i] holds picture
  // i.
  e->max_b_frames = 0;
  e->thread_count = 1;
  av_opt_set(e->priv_data, "preset", "ultrafast", 0);
  av_opt_set(e->priv_data, "tune", "zerolatency", 0);
  if (h264) {
    av_opt_set(e->priv_data, "x264-params", "scenecut=0", 0);
  } else {
    // Parameter sets before every keyframe, as recorders send them.
    const std::string params =
        "log-level=error:scenecut=0:bframes=0:repeat-headers=1:keyint=" + std::to_string(gop) +
        ":min-keyint=" + std::to_string(gop);
    av_opt_set(e->priv_data, "x265-params", params.c_str(), 0);
  }
  avcodec_open2(e, codec, nullptr);
  AVFrame* frame = av_frame_alloc();
  frame->format = e->pix_fmt;
  frame->width = width;
  frame->height = height;
  av_frame_get_buffer(frame, 0);
  AVPacket* packet = av_packet_alloc();
  auto take = [&] {
    while (avcodec_receive_packet(e, packet) == 0) {
      EncodedFrame f;
      f.annexB.assign(packet->data, packet->data + packet->size);
      f.keyframe = packet->flags & AV_PKT_FLAG_KEY;
      clip.frames.push_back(std::move(f));
      av_packet_unref(packet);
    }
  };
  for (int i = 0; i < count; ++i) {
    // The encoder may still hold a reference to the previous picture's buffer; this gives the
    // frame a buffer of its own before the pixels are overwritten.
    av_frame_make_writable(frame);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // The index enters twice, as a shift and as an xor mask, so neighbouring frames differ
        // widely. For x 10, y 5, i 2: (30 + 5 + 14) ^ 26 = 43.
        frame->data[0][y * frame->linesize[0] + x] =
            static_cast<std::uint8_t>((x * 3 + y + i * 7) ^ (i * 13));
      }
    }
    for (int plane = 1; plane < 3; ++plane) {
      for (int y = 0; y < height / 2; ++y) {
        for (int x = 0; x < width / 2; ++x) {
          frame->data[plane][y * frame->linesize[plane] + x] =
              static_cast<std::uint8_t>(128 + ((i * plane + x) % 40));
        }
      }
    }
    // In units of the time base 1 / fps, which puts frame i at i / fps seconds.
    frame->pts = i;
    avcodec_send_frame(e, frame);
    take();
  }
  // A null frame ends the input, and the last take() collects packets the encoder was still
  // holding.
  avcodec_send_frame(e, nullptr);
  take();
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&e);
  return clip;
}

std::vector<std::uint8_t> FragmentedMp4Of(const VideoClip& clip) {
  std::vector<std::uint8_t> out;
  FragmentedMp4Writer writer(clip.codec, [&](const std::uint8_t* data, std::size_t size) {
    out.insert(out.end(), data, data + size);
  });
  // The depacketizer finds the in-band parameter sets and the keyframes:
  // each NAL unit goes in as a packet of its own.
  std::vector<AccessUnit> units;
  VideoDepacketizer depacketizer(clip.codec,
                                 [&](AccessUnit&& u) { units.push_back(std::move(u)); });
  std::uint16_t sequence = 0;
  for (std::size_t i = 0; i < clip.frames.size(); ++i) {
    // RTP video time runs at 90 kHz: at 25 fps frame 3 gets 10800. Working from the index keeps
    // rounding from adding up at rates that do not divide 90000. fps must not be zero.
    const auto ts = static_cast<std::uint32_t>(i * 90000 / static_cast<std::size_t>(clip.fps));
    const auto nals = SplitAnnexB(clip.frames[i].annexB);
    for (std::size_t n = 0; n < nals.size(); ++n) {
      RtpPacket packet;
      // Wraps to 0 after 65535, as RTP sequence numbers do.
      packet.sequence = sequence++;
      packet.timestamp = ts;
      // The marker bit goes on the frame's last NAL unit, which is how RTP video signals the end
      // of an access unit.
      packet.marker = n + 1 == nals.size();
      packet.payload = nals[n].data();
      packet.payloadSize = nals[n].size();
      depacketizer.Push(packet);
    }
    // Units are written after the whole frame is pushed, so ParameterSets() is asked for once the
    // frame's in-band sets have gone through the depacketizer.
    for (const AccessUnit& unit : units) writer.Write(unit, depacketizer.ParameterSets());
    units.clear();
  }
  writer.Finish();
  return out;
}

// Looks for 00 00 01 and cuts between matches. In 00 00 00 01 67 42 00 00 01 68 the matches start
// at offsets 1 and 6, giving 67 42 and 68. Bytes before the first start code are dropped, and
// input without one gives an empty list.
std::vector<std::vector<std::uint8_t>> SplitAnnexB(const std::vector<std::uint8_t>& annexB) {
  std::vector<std::vector<std::uint8_t>> nals;
  std::size_t i = 0;
  std::size_t start = std::string::npos;
  // Zeros at the end are cut off, since the first zero of a following four-byte start code would
  // otherwise stick to this NAL unit.
  auto close = [&](std::size_t end) {
    while (end > start && annexB[end - 1] == 0) --end;
    nals.emplace_back(annexB.begin() + static_cast<long>(start),
                      annexB.begin() + static_cast<long>(end));
  };
  while (i + 3 <= annexB.size()) {
    if (annexB[i] == 0 && annexB[i + 1] == 0 && annexB[i + 2] == 1) {
      if (start != std::string::npos) close(i);
      i += 3;
      start = i;
    } else {
      ++i;
    }
  }
  if (start != std::string::npos && start < annexB.size()) close(annexB.size());
  return nals;
}

std::vector<std::uint64_t> DecodedSums(const VideoClip& clip, std::size_t first, std::size_t last) {
  AVCodecContext* d = OpenDecoder(IdOf(clip.codec), nullptr);
  std::vector<std::uint64_t> sums;
  AVPacket* packet = av_packet_alloc();
  // A last beyond the clip stops at its final frame.
  for (std::size_t i = first; i <= last && i < clip.frames.size(); ++i) {
    // av_new_packet adds the zeroed padding that decoders may read past the data, which the
    // vector's own storage lacks.
    av_new_packet(packet, static_cast<int>(clip.frames[i].annexB.size()));
    std::copy(clip.frames[i].annexB.begin(), clip.frames[i].annexB.end(), packet->data);
    avcodec_send_packet(d, packet);
    av_packet_unref(packet);
    Drain(d, &sums);
  }
  avcodec_send_packet(d, nullptr);
  Drain(d, &sums);
  av_packet_free(&packet);
  avcodec_free_context(&d);
  return sums;
}

FileFrames DecodeFile(const std::string& path) {
  FileFrames out;
  AVFormatContext* format = nullptr;
  // On failure avformat_open_input frees the context itself; after a success, each way out has to
  // close it.
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return out;
  if (avformat_find_stream_info(format, nullptr) < 0 || format->nb_streams < 1) {
    avformat_close_input(&format);
    return out;
  }
  out.opened = true;
  AVStream* stream = format->streams[0];
  AVCodecContext* d = OpenDecoder(stream->codecpar->codec_id, stream->codecpar);
  AVPacket* packet = av_packet_alloc();
  std::int64_t firstPts = AV_NOPTS_VALUE, lastPts = AV_NOPTS_VALUE;
  bool first = true;
  while (av_read_frame(format, packet) == 0) {
    if (first) out.firstIsKeyframe = packet->flags & AV_PKT_FLAG_KEY;
    first = false;
    if (packet->pts != AV_NOPTS_VALUE) {
      // Smallest and largest are tracked because packets come in decode order, which need not be
      // display order.
      if (firstPts == AV_NOPTS_VALUE || packet->pts < firstPts) firstPts = packet->pts;
      if (lastPts == AV_NOPTS_VALUE || packet->pts > lastPts) lastPts = packet->pts;
    }
    if (avcodec_send_packet(d, packet) < 0) ++out.decodeErrors;
    av_packet_unref(packet);
    Drain(d, &out.sums);
  }
  avcodec_send_packet(d, nullptr);
  Drain(d, &out.sums);
  if (firstPts != AV_NOPTS_VALUE && !out.sums.empty()) {
    const double tb = av_q2d(stream->time_base);
    // The average gap stands in for the last frame's length. With 25 pictures, pts 0 to 24 and
    // time base 1/25, it is 0.96 / 24 = 0.04, for a total of 1.0 second. The lower bound of 1
    // avoids dividing by zero for a single picture, whose duration comes out as 0.
    const double frame = static_cast<double>(lastPts - firstPts) * tb /
                         std::max<double>(1, static_cast<double>(out.sums.size() - 1));
    out.durationSeconds = static_cast<double>(lastPts - firstPts) * tb + frame;
  }
  av_packet_free(&packet);
  avcodec_free_context(&d);
  avformat_close_input(&format);
  return out;
}

}  // namespace onvif::testing
