/*
 * Checks the stored pieces of ONVIF recorders by decoding them and comparing their playing time
 * with the plan, not their bytes. CheckOnvifRecorder takes each recording as a channel;
 * CheckChannel turns its configured intervals into record files, has the engine's selection cut
 * them into segments, looks for each segment's file on the drives and measures it with CheckMedia.
 * Results add up in the caller's OnvifTally, which also keeps the shortest valid piece.
 * PlaysInRevue is a separate step for one piece, run after the tally is filled.
 */
#include "e2e/onvif_pieces.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "e2e/backup_day.h"
#include "engine/backup_plan.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/local_time.h"
#include "platform/paths.h"
#include "player/player.h"
#include "storage/backup_file_name.h"

namespace e2e {
namespace {

// A record file as the device library reports it for the day.
struct RecordFile {
  int type;
  platform::SYSTEMTIME start, end;
  std::int64_t spanEnd;  // where its data range or interval ends, past the day too
};

// The defaults stand for a piece that could not be checked: with opened false, CheckChannel counts
// it as a fault.
struct MediaCheck {
  bool opened = false;
  bool firstIsKeyframe = false;
  double seconds = 0;  // first to last frame, plus one frame
  int frames = 0;
  int decodeErrors = 0;
};

// Reads the file to its end and decodes the whole video stream, so the middle of a piece is
// covered as well as its ends. When a step fails, the fields filled so far are returned; a failed
// open returns early, as nothing else is allocated yet.
MediaCheck CheckMedia(const std::string& path) {
  MediaCheck result;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return result;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  const int stream = avformat_find_stream_info(format, nullptr) >= 0
                         ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                         : -1;
  if (stream >= 0) {
    const AVStream* video = format->streams[stream];
    const AVCodec* decoder = avcodec_find_decoder(video->codecpar->codec_id);
    codec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
    if (codec && avcodec_parameters_to_context(codec, video->codecpar) >= 0 &&
        avcodec_open2(codec, decoder, nullptr) >= 0) {
      result.opened = true;
      std::int64_t first = AV_NOPTS_VALUE, last = AV_NOPTS_VALUE;
      // Emptying the decoder after each packet keeps its output from filling up, so a packet it
      // refuses counts as a decode error and not as a full queue.
      auto drain = [&] {
        while (avcodec_receive_frame(codec, frame) >= 0) ++result.frames;
      };
      while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream) {
          // A packet without a timestamp leaves first unset, so the next video packet is taken as
          // the first, keyframe flag included.
          if (first == AV_NOPTS_VALUE) {
            first = packet->pts;
            result.firstIsKeyframe = (packet->flags & AV_PKT_FLAG_KEY) != 0;
          }
          // Packets arrive in decoding order, where a later one can have an earlier timestamp, so
          // the highest is kept and not the latest.
          if (packet->pts != AV_NOPTS_VALUE && (last == AV_NOPTS_VALUE || packet->pts > last))
            last = packet->pts;
          if (avcodec_send_packet(codec, packet) < 0) ++result.decodeErrors;
          drain();
        }
        av_packet_unref(packet);
      }
      // The null packet marks the end of input and makes the decoder give out the frames it still
      // holds; without it frames could come out too low.
      avcodec_send_packet(codec, nullptr);
      drain();
      if (first != AV_NOPTS_VALUE) {
        const double tick = av_q2d(video->time_base);
        const double frameSeconds =
            video->avg_frame_rate.num > 0 ? 1.0 / av_q2d(video->avg_frame_rate) : 0.0;
        // Timestamps mark where frames begin, so the last frame's own length is added: 250 frames
        // at 25 fps span 9.96 s from first to last, and 0.04 s more makes 10 s.
        result.seconds = static_cast<double>(last - first) * tick + frameSeconds;
      }
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  avformat_close_input(&format);
  return result;
}

// The day's record files of one recording: its data ranges (type 0), motion
// (3) and alarm (2) intervals, cut to the day, a span running on past the
// day ending at its last second.
std::vector<RecordFile> RecordFiles(const onvif_sim::RecordingConfig& recording,
                                    platform::CalendarTime passDay) {
  const std::int64_t dayStart = platform::SystemTimeToTime(engine::DayStartOf(passDay));
  const std::int64_t last = platform::SystemTimeToTime(engine::DayEndOf(passDay));
  std::vector<RecordFile> files;
  auto add = [&](int type, onvif_sim::Interval when) {
    // An interval's end is exclusive and last is inclusive: one that ends exactly at midnight
    // belongs to the day before, while one that starts in the day's last second still counts.
    if (when.end <= dayStart || when.start > last) return;
    // A span from 22:00 to 02:00 becomes a file ending at 23:59:59, while spanEnd keeps 02:00 so
    // that CheckChannel can tell a cut at midnight from a real end.
    files.push_back({type, platform::TimeToSystemTime(std::max(when.start, dayStart)),
                     platform::TimeToSystemTime(std::min(when.end, last)), when.end});
  };
  for (const auto& data : recording.data) add(0, data);
  for (const auto& event : recording.events)
    add(event.kind == onvif_sim::EventKind::kMotion ? 3 : 2, event.when);
  return files;
}

// Counts whole keyframe steps from the start of the data range that holds t: with a range starting
// at 1000, keyframes 2 s apart and t at 1007, floor(3.5) is 3 and the result 1006. A time in no
// data range is returned unchanged.
double KeyframeAtOrBefore(const onvif_sim::RecordingConfig& recording, std::int64_t t,
                          double keyframeSeconds) {
  for (const auto& data : recording.data) {
    if (t < data.start || t >= data.end) continue;
    const double since = static_cast<double>(t - data.start);
    return static_cast<double>(data.start) + std::floor(since / keyframeSeconds) * keyframeSeconds;
  }
  return static_cast<double>(t);
}

void CheckChannel(const onvif_sim::DeviceConfig& recorder, int ch,
                  const persistence::BackupPlan& plan, platform::CalendarTime passDay,
                  const std::vector<platform::DriveMapEntry>& drives, OnvifTally* tally) {
  const auto& recording = recorder.recordings[static_cast<std::size_t>(ch)];
  // The folder searched for is built from at most the first 31 characters of the source name.
  const std::string name = recording.sourceName.substr(0, 31);
  const std::string day = storage::DayText(passDay);
  // The cast keeps the fraction: an interval of 30 frames at 25 fps is 1.2 s.
  const double keyframeSeconds =
      static_cast<double>(recorder.video.keyframeInterval) / recorder.video.fps;
  const double frameSeconds = 1.0 / recorder.video.fps;
  std::set<std::string> explained;
  for (const RecordFile& file : RecordFiles(recording, passDay)) {
    std::vector<engine::Segment> segments;
    engine::SelectSegments(plan, ch, file.type, file.start, file.end, passDay, &segments,
                           engine::RecordLayout::kEventsWithinContinuous);
    for (const auto& segment : segments) {
      const auto start = platform::SystemTimeToTime(segment.start);
      const auto end = platform::SystemTimeToTime(segment.end);
      const std::string fileName =
          storage::BackupFileName(start, end, static_cast<int>(segment.cellValue), false);
      ++tally->expected;
      explained.insert(fileName);
      int copies = 0;
      std::string hostPath;
      for (const auto& drive : drives) {
        const std::string path =
            ChannelFolder(drive.letter, day, recorder.name, name) + "\\" + fileName;
        if (!platform::FileExists(path)) continue;
        ++copies;
        hostPath = platform::MapPath(path);
      }
      // With no copy or several, nothing is decoded and the default result makes the piece a
      // fault.
      const MediaCheck media = copies == 1 ? CheckMedia(hostPath) : MediaCheck{};
      // The replay starts at the keyframe at or before the range's start
      // (keyframes run from the start of each data range) and ends with its
      // last second, or where the recording does: the piece lasts that
      // long, within a frame.
      const double planned = static_cast<double>(std::min<std::int64_t>(end + 1, file.spanEnd)) -
                             KeyframeAtOrBefore(recording, start, keyframeSeconds);
      // Segment ends are inclusive seconds, hence the end + 1 above: 08:00:00 to 08:59:59,
      // starting on a keyframe, is planned as 3600 s. Where the data stops at 09:30:00 and the
      // segment ends there too, spanEnd keeps the plan from asking for one second more. At 25 fps
      // the length may be off by 0.041 s.
      const bool durationOk = std::fabs(media.seconds - planned) <= frameSeconds + 1e-3;
      const bool ok = media.opened && media.firstIsKeyframe && media.decodeErrors == 0 &&
                      media.frames > 0 && durationOk;
      std::printf("  %-4s %s / %s / %s: %.1f s for %.0f s planned, %d frames, %d errors\n",
                  ok ? "ok" : "BAD", recorder.name.c_str(), name.c_str(), fileName.c_str(),
                  media.seconds, planned, media.frames, media.decodeErrors);
      if (ok) {
        ++tally->valid;
        if (tally->shortestPiece.empty() || media.seconds < tally->shortestSeconds) {
          tally->shortestPiece = hostPath;
          tally->shortestSeconds = media.seconds;
        }
      } else {
        ++tally->faults;
        if (copies != 1) std::printf("       %d copies on the drives\n", copies);
      }
    }
  }
  tally->faults += CountUnexpectedFiles(drives, day, recorder.name, name, explained);
}

}  // namespace

// plan is taken by value, so setting the channel count here leaves the caller's plan as it was.
void CheckOnvifRecorder(const onvif_sim::DeviceConfig& recorder, persistence::BackupPlan plan,
                        platform::CalendarTime passDay,
                        const std::vector<platform::DriveMapEntry>& drives, OnvifTally* tally) {
  // The engine writes the recorder's channel count into the plan at login.
  plan.channelCount = static_cast<std::uint8_t>(recorder.recordings.size());
  for (int ch = 0; ch < static_cast<int>(recorder.recordings.size()); ++ch)
    CheckChannel(recorder, ch, plan, passDay, drives, tally);
}

bool PlaysInRevue(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::uint8_t head[512] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  player::CPlayer player;
  // gcount passes on how many bytes were really read, which is fewer than 512 for a shorter file.
  player.SetKind(head, static_cast<std::size_t>(in.gcount()));
  if (player.Kind() != player::PlayerKind::Mp4Play) {
    std::printf("  Revue: %s is not given to the MP4 player library\n", path.c_str());
    return false;
  }
  if (!player.Open(path, 0) || !player.Play(0)) {
    std::printf("  Revue: the MP4 player library refuses %s\n", path.c_str());
    return false;
  }
  constexpr platform::DWORD kPlayMs = 3000;
  const platform::DWORD length = player.GetFileTime();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  platform::DWORD played = 0;
  // Polls every 100 ms until 3000 ms have been played or 10 s have gone by, so a player that
  // stands still ends in a failed check and not in an endless wait. The steady clock keeps changes
  // of the system time out of the deadline.
  while (std::chrono::steady_clock::now() < deadline && played < kPlayMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    played = player.GetPlayedTime();
  }
  player.Stop();
  player.Close();
  std::printf("  Revue played %s (%u s long) to %u ms\n", path.c_str(), length, played);
  return played >= kPlayMs && length > 0;
}

}  // namespace e2e
