/*
 * Makes the videos of simulated recordings: numbered pictures with a burnt-in name, channel and
 * clock, encoded and packed into an MPEG transport stream behind a fixed-size header.
 * EncodedVideoFor finds the entry of a recording in memory, and its first caller fills it from the
 * cache folder or through EncodeVideo. EncodeVideo encodes chunks in parallel, and Mux then joins
 * them in order and notes where each frame begins. A null result means failure at every stage. The
 * cache folder has to be set before a recording is first asked for, since a filled entry is not
 * made again.
 */
#include "simulators/recorder_sim/video_recording.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include "platform/civil_time.h"
#include "platform/file_replacement.h"
#include "platform/sync.h"
#include "platform/thread_annotations.h"
#include "simulators/recorder_sim/burnt_text.h"

namespace recorder_sim {
namespace {

// Frames encoded by one encoder: whole groups of pictures, so that chunks
// encode independently (and in parallel) with the same bytes as in a row.
constexpr std::int64_t kChunkFrames = std::int64_t{kVideoKeyFrameInterval} * 60;
constexpr unsigned kMaxEncoderThreads = 4;

// Holds its own copy of the encoded bytes, so it outlives the encoder that made it.
struct Packet {
  std::vector<std::uint8_t> data;
  bool key = false;
};

struct CodecChoice {
  const AVCodec* encoder = nullptr;
  bool x264 = false;
};

// Falls back to MPEG-4 where libavcodec comes without libx264; the encoder is null when that is
// absent too.
CodecChoice ChooseEncoder() {
  if (const AVCodec* c = avcodec_find_encoder_by_name("libx264")) return {c, true};
  return {avcodec_find_encoder(AV_CODEC_ID_MPEG4), false};
}

std::string TwoDigits(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

// The picture depends only on the parameters and the frame's index in the whole recording, so
// chunks drawn on different threads fit together.
void DrawPicture(AVFrame* frame, const VideoParams& params, std::int64_t index) {
  const LumaPlane luma{frame->data[0], frame->linesize[0], kVideoWidth, kVideoHeight};
  for (int row = 0; row < kVideoHeight; ++row) {
    std::uint8_t* line = frame->data[0] + static_cast<std::ptrdiff_t>(row) * frame->linesize[0];
    std::fill_n(line, kVideoWidth, static_cast<std::uint8_t>(40 + row / 8));
  }
  // A tint per channel, so two channels tell apart at a glance.
  const auto u = static_cast<std::uint8_t>(128 + 24 * ((params.channel % 3) - 1));
  // u changes with each channel and v with every third: channel 5 gets u 152 and v 128. After nine
  // channels the tints repeat.
  const auto v = static_cast<std::uint8_t>(128 + 24 * (((params.channel / 3) % 3) - 1));
  // In YUV 4:2:0 both colour planes have half the width and half the height.
  for (int row = 0; row < kVideoHeight / 2; ++row) {
    std::fill_n(frame->data[1] + static_cast<std::ptrdiff_t>(row) * frame->linesize[1],
                kVideoWidth / 2, u);
    std::fill_n(frame->data[2] + static_cast<std::ptrdiff_t>(row) * frame->linesize[2],
                kVideoWidth / 2, v);
  }
  // The whole-number division keeps the clock still for all frames of one second.
  const auto t = platform::CivilFromSeconds(params.startSeconds + index / kVideoFramesPerSecond);
  const std::string day =
      std::to_string(t.wYear) + "-" + TwoDigits(t.wMonth) + "-" + TwoDigits(t.wDay);
  const std::string clock =
      TwoDigits(t.wHour) + ":" + TwoDigits(t.wMinute) + ":" + TwoDigits(t.wSecond);
  DrawText(luma, 12, 12, 2, 235, params.recorder.substr(0, 24));
  DrawText(luma, 12, 36, 2, 235, "CH " + std::to_string(params.channel));
  DrawText(luma, 12, 110, 3, 235, day);
  DrawText(luma, 12, 140, 3, 235, clock);
  // A square that moves every frame, so that playing shows motion.
  const int span = kVideoWidth - 24 - 24;
  // Six pixels a frame, out and back. With a span of 300, say, a round takes 100 frames: frame 50
  // stands at x 312, the far end, and frame 60 is back at 252.
  const int step = static_cast<int>(index % (2 * span / 6)) * 6;
  const int x = 12 + (step < span ? step : 2 * span - step);
  for (int row = 196; row < 220; ++row) {
    std::fill_n(frame->data[0] + static_cast<std::ptrdiff_t>(row) * frame->linesize[0] + x, 24,
                static_cast<std::uint8_t>(220));
  }
}

AVCodecContext* OpenEncoder(const CodecChoice& choice) {
  AVCodecContext* codec = avcodec_alloc_context3(choice.encoder);
  if (codec == nullptr) return nullptr;
  codec->width = kVideoWidth;
  codec->height = kVideoHeight;
  codec->pix_fmt = AV_PIX_FMT_YUV420P;
  codec->time_base = AVRational{1, kVideoFramesPerSecond};
  codec->framerate = AVRational{kVideoFramesPerSecond, 1};
  codec->gop_size = kVideoKeyFrameInterval;
  // Without B-frames packets leave in display order, which lets Mux give each one equal pts and
  // dts.
  codec->max_b_frames = 0;
  codec->thread_count = 1;  // the same bytes on every machine
  // No frame refers to one outside its group, so playback can begin at any key frame.
  codec->flags |= AV_CODEC_FLAG_CLOSED_GOP;
  if (choice.x264) {
    av_opt_set(codec->priv_data, "preset", "ultrafast", 0);
    av_opt_set(codec->priv_data, "crf", "30", 0);
    // The key interval is a literal here and does not follow kVideoKeyFrameInterval. Turning scene
    // cuts off prevents extra key frames, and repeated headers let a decoder start at each key
    // frame.
    av_opt_set(codec->priv_data, "x264-params",
               "keyint=4:min-keyint=4:scenecut=0:bframes=0:repeat-headers=1:rc-lookahead=0:log=-1",
               0);
  } else {
    codec->qmin = 4;
    codec->qmax = 12;
  }
  // Freeing also sets the pointer to null, so a failed open returns null.
  if (avcodec_open2(codec, choice.encoder, nullptr) < 0) avcodec_free_context(&codec);
  return codec;
}

// Takes every packet the encoder has ready. EAGAIN (it wants more frames) and EOF (it is flushed)
// are the normal ends; other errors give false.
bool Drain(AVCodecContext* codec, std::vector<Packet>& out) {
  AVPacket* packet = av_packet_alloc();
  bool ok = packet != nullptr;
  while (ok) {
    const int got = avcodec_receive_packet(codec, packet);
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
    if (got < 0) {
      ok = false;
      break;
    }
    out.push_back({std::vector<std::uint8_t>(packet->data, packet->data + packet->size),
                   (packet->flags & AV_PKT_FLAG_KEY) != 0});
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  return ok;
}

// Frames [first, first + count) each as one packet, in order.
std::vector<Packet> EncodeChunk(const CodecChoice& choice, const VideoParams& params,
                                std::int64_t first, std::int64_t count) {
  std::vector<Packet> packets;
  AVCodecContext* codec = OpenEncoder(choice);
  AVFrame* frame = av_frame_alloc();
  bool ok = codec != nullptr && frame != nullptr;
  if (ok) {
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = kVideoWidth;
    frame->height = kVideoHeight;
    ok = av_frame_get_buffer(frame, 0) >= 0;
  }
  for (std::int64_t i = 0; ok && i < count; ++i) {
    // The encoder may still hold the buffer of the last frame; this gives the frame a buffer of
    // its own before it is drawn over.
    ok = av_frame_make_writable(frame) >= 0;
    if (!ok) break;
    DrawPicture(frame, params, first + i);
    // Time counts from the start of the chunk, while the picture uses the index in the recording.
    // Mux sets the final times.
    frame->pts = i;
    // Forces a key frame at the start of each group, so every chunk begins with one.
    frame->pict_type = i % kVideoKeyFrameInterval == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    ok = avcodec_send_frame(codec, frame) >= 0 && Drain(codec, packets);
  }
  // A null frame tells the encoder that the input is over, and the last drain collects what it
  // held back.
  ok = ok && avcodec_send_frame(codec, nullptr) >= 0 && Drain(codec, packets);
  av_frame_free(&frame);
  avcodec_free_context(&codec);
  // Mux takes one packet as one frame, so any other count is a failure. A chunk has at least one
  // frame, hence empty can only mean failure.
  if (!ok || static_cast<std::int64_t>(packets.size()) != count) packets.clear();
  return packets;
}

// Write callback of the muxer's output; returning the size reports all bytes as taken.
int AppendBytes(void* opaque, std::uint8_t* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(opaque);
  out->insert(out->end(), data, data + size);
  return size;
}

// Packs the frames' packets into a transport stream appended to out.bytes.
bool Mux(const CodecChoice& choice, const std::vector<std::vector<Packet>>& chunks,
         EncodedVideo& out) {
  AVFormatContext* format = nullptr;
  if (avformat_alloc_output_context2(&format, nullptr, "mpegts", nullptr) < 0) return false;
  constexpr int kBufferBytes = 64 * 1024;
  // Allocated with av_malloc because libavformat may replace the buffer and free this one itself.
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBufferBytes));
  AVIOContext* io = buffer != nullptr ? avio_alloc_context(buffer, kBufferBytes, 1, &out.bytes,
                                                           nullptr, &AppendBytes, nullptr)
                                      : nullptr;
  AVStream* stream = avformat_new_stream(format, nullptr);
  AVPacket* packet = av_packet_alloc();
  bool ok = io != nullptr && stream != nullptr && packet != nullptr;
  if (ok) {
    format->pb = io;
    stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream->codecpar->codec_id = choice.x264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_MPEG4;
    stream->codecpar->width = kVideoWidth;
    stream->codecpar->height = kVideoHeight;
    stream->time_base = AVRational{1, kVideoFramesPerSecond};
    AVDictionary* options = nullptr;
    // The tables before every key frame make each cut a stream of its own.
    av_dict_set(&options, "mpegts_flags", "+pat_pmt_at_frames", 0);
    ok = avformat_write_header(format, &options) >= 0;
    av_dict_free(&options);
  }
  // avio_tell counts from the start of the stream, but the offsets count from the start of
  // out.bytes. With a header of 40 bytes, a frame at stream position 564 gets 604.
  const std::uint64_t base = out.bytes.size();
  std::int64_t index = 0;
  for (const auto& chunk : chunks) {
    for (const Packet& p : chunk) {
      if (!ok) break;
      avio_flush(io);
      // Noted before the frame is written, so the tables the muxer puts in front of it lie behind
      // the offset and a cut there includes them.
      out.frameOffsets.push_back(base + static_cast<std::uint64_t>(avio_tell(io)));
      ok = av_new_packet(packet, static_cast<int>(p.data.size())) >= 0;
      if (!ok) break;
      std::copy(p.data.begin(), p.data.end(), packet->data);
      packet->flags = p.key ? AV_PKT_FLAG_KEY : 0;
      packet->stream_index = stream->index;
      // Writing the header may change the stream's time base, so times are converted from frame
      // numbers. In units of 1/90000 second and at 25 frames a second, frame 10 is at 36000.
      packet->pts = packet->dts =
          av_rescale_q(index, AVRational{1, kVideoFramesPerSecond}, stream->time_base);
      packet->duration = av_rescale_q(1, AVRational{1, kVideoFramesPerSecond}, stream->time_base);
      ok = av_write_frame(format, packet) >= 0;
      av_packet_unref(packet);
      ++index;
    }
  }
  ok = ok && av_write_trailer(format) >= 0;
  if (io != nullptr) avio_flush(io);
  av_packet_free(&packet);
  if (io != nullptr) {
    // Freed through the context, which may hold another buffer than the one allocated above;
    // avio_context_free leaves it alone.
    av_freep(&io->buffer);
    avio_context_free(&io);
  } else {
    av_free(buffer);
  }
  avformat_free_context(format);
  return ok;
}

}  // namespace

std::shared_ptr<const EncodedVideo> EncodeVideo(const VideoParams& params) {
  const CodecChoice choice = ChooseEncoder();
  if (choice.encoder == nullptr) return nullptr;
  const std::int64_t frames = VideoFrameCount(params.durationSeconds);
  // Rounded up: with chunks of 240 frames, say, 500 frames make three, the last with 20.
  const std::int64_t chunkCount = (frames + kChunkFrames - 1) / kChunkFrames;
  std::vector<std::vector<Packet>> chunks(static_cast<std::size_t>(chunkCount));
  // Half the hardware threads, from 1 to 4: twelve give 4, and an unknown count, reported as 0,
  // gives 1.
  const unsigned threads =
      std::clamp(std::thread::hardware_concurrency() / 2, 1u, kMaxEncoderThreads);
  std::int64_t next = 0;
  while (next < chunkCount) {
    std::vector<std::future<std::vector<Packet>>> running;
    const std::int64_t from = next;
    for (; next < chunkCount && running.size() < threads; ++next) {
      const std::int64_t first = next * kChunkFrames;
      running.push_back(std::async(std::launch::async, EncodeChunk, choice, params, first,
                                   std::min(kChunkFrames, frames - first)));
    }
    for (std::size_t i = 0; i < running.size(); ++i) {
      // Collected by position, so the chunks stay in order whichever finishes first.
      chunks[static_cast<std::size_t>(from) + i] = running[i].get();
      // Leaving here still waits for the others of the batch, as the futures of std::async block
      // when destroyed.
      if (chunks[static_cast<std::size_t>(from) + i].empty()) return nullptr;
    }
  }
  auto video = std::make_shared<EncodedVideo>();
  // The mark is filled up with zeros to the header size. This must come before Mux, which appends
  // behind it and takes its base from the size.
  video->bytes.assign(params.formatMark.begin(), params.formatMark.end());
  video->bytes.resize(kVideoHeaderBytes, 0);
  if (!Mux(choice, chunks, *video) ||
      static_cast<std::int64_t>(video->frameOffsets.size()) != frames) {
    return nullptr;
  }
  return video;
}

namespace {

using Key = std::tuple<std::string, int, std::int64_t, std::int64_t, std::string>;

// Cache file: a line naming the recording (so two recordings can never
// share a file by a hash collision), the frame count, the offsets, then the
// bytes.
std::string Describe(const VideoParams& params) {
  // A change to the drawing or the encoding must change this line too, or files stored before it
  // still match.
  std::string text = "recorder-sim video 1 " + std::to_string(kVideoWidth) + "x" +
                     std::to_string(kVideoHeight) + " " + std::to_string(params.channel) + " " +
                     std::to_string(params.startSeconds) + " " +
                     std::to_string(params.durationSeconds) + " ";
  // Written as hex, so a line break in a name cannot split the line that LoadCached reads back.
  for (const char c : params.recorder + "|" + params.formatMark) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
    text += hex;
  }
  return text + "\n";
}

// Equal descriptions give the same name in every run. Two that share a hash also share the path,
// and the first line then tells them apart.
std::string CachePath(const std::string& folder, const std::string& description) {
  std::uint64_t hash = 1469598103934665603ULL;  // FNV-1a
  for (const char c : description) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  }
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.video", static_cast<unsigned long long>(hash));
  return folder + "/" + name;
}

// Null means encode again, be it for a missing file, another recording's line, a short read or an
// offset that does not fit.
std::shared_ptr<const EncodedVideo> LoadCached(const std::string& path,
                                               const std::string& description) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line) || line + "\n" != description) return nullptr;
  std::uint64_t counts[2];
  // Tested before the resizes, so that a damaged count cannot ask for absurd amounts of memory.
  if (!in.read(reinterpret_cast<char*>(counts), sizeof counts) || counts[0] > (1ULL << 32) ||
      counts[1] > (1ULL << 40)) {
    return nullptr;
  }
  auto video = std::make_shared<EncodedVideo>();
  video->frameOffsets.resize(counts[0]);
  video->bytes.resize(counts[1]);
  if (!in.read(reinterpret_cast<char*>(video->frameOffsets.data()),
               static_cast<std::streamsize>(counts[0] * sizeof(std::uint64_t))) ||
      !in.read(reinterpret_cast<char*>(video->bytes.data()),
               static_cast<std::streamsize>(counts[1]))) {
    return nullptr;
  }
  for (const std::uint64_t offset : video->frameOffsets) {
    if (offset >= video->bytes.size()) return nullptr;
  }
  return video;
}

// A reader sees a whole file or none. A cache: a power cut may lose it.
void StoreCached(const std::string& path, const std::string& description,
                 const EncodedVideo& video) {
  platform::FileReplacement out(path, {platform::Durability::kCached});
  // Order and widths must match what LoadCached reads. The numbers are stored as they lie in
  // memory, so the file suits machines of the same byte order.
  const std::uint64_t counts[2] = {video.frameOffsets.size(), video.bytes.size()};
  out.Write(description);
  out.Write(counts, sizeof counts);
  out.Write(video.frameOffsets.data(), video.frameOffsets.size() * sizeof(std::uint64_t));
  out.Write(video.bytes.data(), video.bytes.size());
  out.Commit();
}

// The flag lets one thread fill the entry while the cache's mutex is free for other recordings.
struct Entry {
  std::once_flag once;
  std::shared_ptr<const EncodedVideo> video;
};

// The mutex covers only the lookups, not the encoding. Entries are not removed, so each video
// stays in memory until the process ends.
class Cache {
 public:
  void SetFolder(const std::string& folder) {
    platform::LockGuard lock(mutex_);
    folder_ = folder;
  }
  std::string Folder() {
    platform::LockGuard lock(mutex_);
    return folder_;
  }
  std::shared_ptr<Entry> EntryFor(const Key& key) {
    platform::LockGuard lock(mutex_);
    auto& entry = entries_[key];
    if (!entry) entry = std::make_shared<Entry>();
    return entry;
  }

 private:
  platform::Mutex mutex_;
  std::map<Key, std::shared_ptr<Entry>> entries_ GUARDED_BY(mutex_);
  std::string folder_ GUARDED_BY(mutex_);
};

Cache& TheCache() {
  static Cache cache;
  return cache;
}

std::shared_ptr<const EncodedVideo> LoadOrEncode(const VideoParams& params) {
  const std::string folder = TheCache().Folder();
  if (folder.empty()) return EncodeVideo(params);
  const std::string description = Describe(params);
  const std::string path = CachePath(folder, description);
  if (auto cached = LoadCached(path, description)) return cached;
  auto video = EncodeVideo(params);
  if (video) StoreCached(path, description, *video);
  return video;
}

}  // namespace

// At least one frame even for a duration of 0, so EncodeVideo has a chunk to encode.
std::int64_t VideoFrameCount(std::int64_t durationSeconds) {
  return std::max<std::int64_t>(1, durationSeconds * kVideoFramesPerSecond);
}

void SetVideoCacheFolder(const std::string& hostFolder) {
  TheCache().SetFolder(hostFolder);
}

// A failure is kept as well: once LoadOrEncode has returned null, later calls for that recording
// get null without another try.
std::shared_ptr<const EncodedVideo> EncodedVideoFor(const VideoParams& params) {
  const auto entry = TheCache().EntryFor({params.recorder, params.channel, params.startSeconds,
                                          params.durationSeconds, params.formatMark});
  // Playbacks of one recording wait for its one encoding; others go on.
  std::call_once(entry->once, [&] { entry->video = LoadOrEncode(params); });
  return entry->video;
}

}  // namespace recorder_sim
