/*
 * Muxes H.264 or H.265 access units into fragmented MP4 and passes the bytes to a sink. Write
 * opens the muxer at the first keyframe that comes with parameter sets, times each unit through
 * TimeOf and holds it as the pending packet until the next unit fixes its duration. Finish writes
 * the last held packet and the trailer. A failure in Write sets failed_, after which Write and
 * Finish return false.
 */
#include "devices/onvif/fragmented_mp4.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <cstring>

namespace onvif {
namespace {

constexpr int kIoBufferSize = 64 * 1024;
constexpr std::uint8_t kStartCode[] = {0, 0, 0, 1};
constexpr std::int64_t kTicksPerSecond = 90000;
// An RTP step longer than this is a leap of the recorder's clock, not time
// that passed between two frames.
constexpr std::int64_t kMaxRtpStep = 10 * kTicksPerSecond;
// The frame step assumed when a leap comes before any was seen.
constexpr std::int64_t kDefaultFrameTicks = kTicksPerSecond / 25;

// 90 kHz ticks of a signed NTP 32.32 difference.
std::int64_t NtpTicks(std::int64_t ntp) {
  // Minus half a second splits into -1 second and a fraction of 0x80000000, so the result is
  // -90000 + 45000 = -45000 ticks.
  const std::int64_t seconds = ntp >> 32;  // rounds down, also below zero
  const std::int64_t fraction = ntp & 0xFFFFFFFF;
  return seconds * kTicksPerSecond + ((fraction * kTicksPerSecond) >> 32);
}

AVCodecID CodecId(VideoCodec codec) {
  return codec == VideoCodec::kH264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC;
}

// Picture size from the SPS, through libavcodec's parser.
void ReadSize(AVCodecID id, const std::vector<std::uint8_t>& annexB, int* width, int* height) {
  AVCodecParserContext* parser = av_parser_init(id);
  const AVCodec* codec = avcodec_find_decoder(id);
  AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (parser && context) {
    // Tells the parser that the input is one whole frame, so it does not wait for the start of
    // another to find its end.
    parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    std::vector<std::uint8_t> input(annexB);
    // libavcodec may read past the end of its input, hence the zeroed padding; the size handed to
    // the parser leaves it out.
    input.resize(input.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::uint8_t* out = nullptr;
    int outSize = 0;
    av_parser_parse2(parser, context, &out, &outSize, input.data(), static_cast<int>(annexB.size()),
                     AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    *width = parser->width > 0 ? parser->width : context->width;
    *height = parser->height > 0 ? parser->height : context->height;
  }
  avcodec_free_context(&context);
  if (parser) av_parser_close(parser);
}

}  // namespace

FragmentedMp4Writer::FragmentedMp4Writer(VideoCodec codec, Sink sink)
    : codec_(codec), sink_(std::move(sink)) {}

FragmentedMp4Writer::~FragmentedMp4Writer() {
  av_packet_free(&pending_);
  if (format_) avformat_free_context(format_);
  if (io_) {
    // avformat_free_context does not free a custom I/O context. The buffer is taken from io_
    // because libavformat may have replaced the one Open allocated.
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
}

int FragmentedMp4Writer::WritePacket(void* opaque, std::uint8_t* data, int size) {
  // opaque is the `this` that Open registered, so the writer must stay at one address while the
  // muxer is in use.
  auto* self = static_cast<FragmentedMp4Writer*>(opaque);
  if (size > 0) self->sink_(data, static_cast<std::size_t>(size));
  return size;
}

bool FragmentedMp4Writer::Open(const AccessUnit& unit,
                               const std::vector<std::vector<std::uint8_t>>& parameterSets) {
  std::vector<std::uint8_t> extradata;
  for (const auto& nal : parameterSets) {
    extradata.insert(extradata.end(), std::begin(kStartCode), std::end(kStartCode));
    extradata.insert(extradata.end(), nal.begin(), nal.end());
  }
  int width = 0, height = 0;
  // The parameter sets go in front of the unit so that the parser finds an SPS even when the
  // keyframe does not carry one.
  std::vector<std::uint8_t> first(extradata);
  first.insert(first.end(), unit.annexB.begin(), unit.annexB.end());
  ReadSize(CodecId(codec_), first, &width, &height);
  if (width <= 0 || height <= 0) return false;

  if (avformat_alloc_output_context2(&format_, nullptr, "mp4", nullptr) < 0) return false;
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
  if (!buffer) return false;
  io_ = avio_alloc_context(buffer, kIoBufferSize, 1, this, nullptr, &WritePacket, nullptr);
  // Until the I/O context exists the buffer belongs to this method; afterwards the destructor
  // frees both.
  if (!io_) {
    av_free(buffer);
    return false;
  }
  format_->pb = io_;
  format_->flags |= AVFMT_FLAG_CUSTOM_IO;
  AVStream* stream = avformat_new_stream(format_, nullptr);
  if (!stream) return false;
  stream->time_base = AVRational{1, 90000};
  AVCodecParameters* par = stream->codecpar;
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = CodecId(codec_);
  par->width = width;
  par->height = height;
  // Allocated with libavutil because the codec parameters own it and free it together with
  // format_.
  par->extradata =
      static_cast<std::uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!par->extradata) return false;
  std::memcpy(par->extradata, extradata.data(), extradata.size());
  par->extradata_size = static_cast<int>(extradata.size());

  AVDictionary* options = nullptr;
  // empty_moov puts a header without samples up front and frag_keyframe starts a fragment at each
  // keyframe, so the muxer never has to seek back in the sink.
  av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
  const int result = avformat_write_header(format_, &options);
  av_dict_free(&options);
  if (result < 0) return false;
  firstNtp_ = unit.ntp;
  lastTimestamp_ = unit.timestamp;
  return true;
}

bool FragmentedMp4Writer::Write(const AccessUnit& unit,
                                const std::vector<std::vector<std::uint8_t>>& parameterSets) {
  if (failed_ || finished_) return false;
  if (!format_) {
    if (!unit.keyframe) return true;
    if (parameterSets.empty()) return true;  // wait for a keyframe we can describe
    if (!Open(unit, parameterSets)) {
      failed_ = true;
      return false;
    }
  }
  const auto time = TimeOf(unit);
  if (!time) return true;
  // Units dropped by TimeOf do not get here, so the next RTP step is measured from the last unit
  // kept.
  lastTimestamp_ = unit.timestamp;

  AVPacket* packet = av_packet_alloc();
  if (!packet || av_new_packet(packet, static_cast<int>(unit.annexB.size())) < 0) {
    av_packet_free(&packet);
    failed_ = true;
    return false;
  }
  std::memcpy(packet->data, unit.annexB.data(), unit.annexB.size());
  packet->stream_index = 0;
  const AVRational rtp{1, 90000};
  // avformat_write_header may have changed the stream's time base, so the time is rescaled to the
  // present one.
  packet->pts = av_rescale_q(*time, rtp, format_->streams[0]->time_base);
  packet->dts = packet->pts;
  if (unit.keyframe) packet->flags |= AV_PKT_FLAG_KEY;
  // WritePending frees the held packet even when it fails, which leaves only the new one to free
  // here.
  if (pending_ && !WritePending(*time - pendingTime_)) {
    av_packet_free(&packet);
    return false;
  }
  pending_ = packet;
  pendingTime_ = *time;
  return true;
}

std::optional<std::int64_t> FragmentedMp4Writer::TimeOf(const AccessUnit& unit) {
  if (!pending_) return 0;
  const std::int64_t last = pendingTime_;
  if (firstNtp_ && unit.ntp) {
    // The unsigned difference turns negative in the cast for a unit stamped before the first, so
    // it is dropped below and not taken for a huge time.
    const std::int64_t time = NtpTicks(static_cast<std::int64_t>(*unit.ntp - *firstNtp_));
    if (time <= last) return std::nullopt;
    return time;
  }
  // RTP time runs on through 32-bit wraps.
  const std::int64_t step = static_cast<std::int32_t>(unit.timestamp - lastTimestamp_);
  // The signed 32-bit step reads a wrap as a small advance: from 0xFFFFFF00 to 0x00000E10 is 3856
  // ticks.
  if (unit.discontinuity || step > kMaxRtpStep || step < -kMaxRtpStep) {
    // The unit is kept and follows at the previous frame's distance, or at 3600 ticks (90000 / 25)
    // if none is known. Write then takes its RTP time as the new base.
    return last + (lastDuration_ > 0 ? lastDuration_ : kDefaultFrameTicks);
  }
  if (step <= 0) return std::nullopt;
  return last + step;
}

double FragmentedMp4Writer::Seconds() const {
  // After Finish this is the last unit's start plus its length: 30 frames at 10 a second give 2.9
  // s + 0.1 s = 3.0 s.
  return static_cast<double>(pendingTime_ + lastDuration_) / kTicksPerSecond;
}

bool FragmentedMp4Writer::WritePending(std::int64_t duration) {
  pending_->duration = av_rescale_q(duration, AVRational{1, 90000}, format_->streams[0]->time_base);
  lastDuration_ = duration;
  // av_write_frame leaves the packet with its caller, so it is freed whatever the result.
  const int result = av_write_frame(format_, pending_);
  av_packet_free(&pending_);
  if (result < 0) {
    failed_ = true;
    return false;
  }
  return true;
}

bool FragmentedMp4Writer::Finish() {
  if (!format_ || failed_ || finished_) return false;
  // Set first, so that no Write or second Finish can follow even if a step below fails. A lone
  // unit gets duration 0, as lastDuration_ was never set.
  finished_ = true;
  // The last unit lasts as long as the one before it.
  if (pending_ && !WritePending(lastDuration_)) return false;
  const bool ok = av_write_trailer(format_) >= 0;
  avio_flush(io_);
  return ok;
}

}  // namespace onvif
