/*
 * Replays recordings over RTSP as generated test video whose timestamps are the recorded times.
 * Start mounts one pipeline factory for each recording and runs the RTSP server on a GLib main
 * loop in its own thread. On PLAY, OnPrePlay checks the range with PlanReplay; the seek that
 * follows meets OnSeek, which moves it to a keyframe, and the frames and packets then pass probes
 * that inject the configured faults. Callbacks reach the host only through the shared Link, which
 * Stop cuts before it closes the clients and joins the thread.
 */
#include "simulators/onvif_sim/replay_server.h"

// clang-format off
// Before GLib's headers: their TRUE and FALSE macros would rewrite the
// platform's constants of those names.
#include "platform/sync.h"
// clang-format on

#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/rtsp-server/rtsp-server.h>

// The ONVIF headers lack the C linkage declarations of the others.
extern "C" {
#include <gst/rtsp-server/rtsp-onvif-server.h>
}

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>  // std::call_once
#include <thread>
#include <vector>

#include "platform/utc_text.h"
#include "simulators/onvif_sim/utc_time.h"

namespace onvif_sim {

namespace {

// Seconds from 1900 (RTSP clock ranges, ONVIF NTP times) to 1970.
constexpr std::uint64_t kNtpToUnix = 2208988800ULL;
// The RTP leap of the timestamp fault (about 2.6 hours at 90 kHz), and the
// step back of an RTP clock that restarts at a discontinuity.
constexpr std::uint32_t kRtpJumpTicks = 832547328;
// One hour at 90 kHz.
constexpr std::uint32_t kRtpRestartTicks = 90000 * 3600;
// The D bit in the flags byte of the ONVIF replay extension.
constexpr guint8 kDiscontinuityBit = 0x20;

// Pipeline times count nanoseconds from 1900, recorded ranges seconds from 1970; this and
// UnixToNtpNs are the only crossings between the two.
double NtpNsToUnix(GstClockTime ns) {
  return static_cast<double>(ns) / GST_SECOND - static_cast<double>(kNtpToUnix);
}

// Rounds to whole microseconds first. A time in 2026 is about 4.0e15 microseconds since 1900,
// which a double still holds exactly (up to about 9.0e15), while the same time in nanoseconds
// would not fit its 53 bits.
GstClockTime UnixToNtpNs(double seconds) {
  return static_cast<GstClockTime>(std::llround((seconds + kNtpToUnix) * 1e6)) * 1000;
}

// The names src and pay0 are looked up again by OnMediaConfigure to place the probes. pay0 is the
// ONVIF timestamp element behind the payloader, so packets probed there already carry the replay
// extension. Its ntp-offset is 0 because buffer times count from 1900 already.
std::string Launch(const VideoConfig& v) {
  // Constant quantizer, no B-frames and keyframes every keyframeInterval
  // frames (never at a scene cut) from the start of the range: a frame's
  // bytes depend only on its time, whatever the replay started from.
  const std::string pattern = v.pattern == Pattern::kZonePlate
                                  ? "pattern=zone-plate kt=1 kx2=20 ky2=20 kt2=1"
                                  : "pattern=ball";
  return "( videotestsrc name=src is-live=false " + pattern +
         " ! video/x-raw,format=I420,width=" + std::to_string(v.width) +
         ",height=" + std::to_string(v.height) + ",framerate=" + std::to_string(v.fps) +
         "/1"
         " ! timeoverlay time-mode=stream-time show-times-as-dates=true"
         " datetime-format=\"%Y-%m-%d %H:%M:%S\" font-desc=\"Sans 14\""
         " ! x264enc speed-preset=ultrafast tune=zerolatency bframes=0 pass=quant quantizer=" +
         std::to_string(v.quantizer) + " key-int-max=" + std::to_string(v.keyframeInterval) +
         " option-string=\"scenecut=0\"" +
         " ! video/x-h264,profile=constrained-baseline"
         " ! rtph264pay pt=96 config-interval=-1"
         " ! rtponviftimestamp name=pay0 ntp-offset=0 set-e-bit=true set-t-bit=true )";
}

// GStreamer is initialized once for the process, however many recorders run in it.
std::once_flag gstInit;

GstRTSPLowerTrans LowerTransports(RtpTransport transport) {
  switch (transport) {
    case RtpTransport::kTcp:
      return GST_RTSP_LOWER_TRANS_TCP;
    case RtpTransport::kUdp:
      return GST_RTSP_LOWER_TRANS_UDP;
    case RtpTransport::kMulticast:
      return GST_RTSP_LOWER_TRANS_UDP_MCAST;
    case RtpTransport::kBoth:
      // Leaves the switch for the return below, which offers TCP and UDP together.
      break;
  }
  return static_cast<GstRTSPLowerTrans>(GST_RTSP_LOWER_TRANS_TCP | GST_RTSP_LOWER_TRANS_UDP);
}

}  // namespace

// Finds the first recorded range that ends after from and cuts the replay to it; a replay never
// runs on into the next range. The ranges must be in ascending order. Nothing is returned when no
// data lies between from and to.
std::optional<ReplayWindow> PlanReplay(const RecordingConfig& recording, const VideoConfig& video,
                                       double from, std::optional<double> to) {
  for (const auto& range : recording.data) {
    const double start = static_cast<double>(range.start);
    const double end = static_cast<double>(range.end);
    // The end is exclusive: a replay from exactly the end of a range begins in the next one.
    if (end <= from) continue;
    // The request ends in a gap or is empty. With data at 100-200 and 300-400, a replay from 250
    // to 280 picks the second range, and 280 <= 300 refuses it.
    if (to && *to <= std::max(from, start)) return std::nullopt;
    const double gop = static_cast<double>(video.keyframeInterval) / video.fps;
    ReplayWindow w;
    // Moves back to the keyframe at or before from, counted from the start of the range. With a
    // keyframe every 50 frames at 25 fps the step is 2 s, so in a range starting at 1000 a request
    // for 1005.3 starts at 1004. A from ahead of the range starts at the range itself.
    w.start = from <= start ? start : start + std::floor((from - start) / gop) * gop;
    w.end = to ? std::min(*to, end) : end;
    return w;
  }
  return std::nullopt;
}

namespace {

// What the callbacks from GStreamer's threads (the server's, its clients'
// and the pipelines') reach. Clients and pipelines may outlive the server,
// so each callback holds a share of it; once the server stops it answers
// nothing.
struct Link {
  Link(ReplayHost* h, GMainContext* c) : host(h), context(c) {}

  platform::Mutex mutex;
  ReplayHost* host GUARDED_BY(mutex);       // null once the server stopped
  GMainContext* context GUARDED_BY(mutex);  // the server's, while it runs
  // For dropping a replay's connection.
  std::map<GstRTSPMedia*, GstRTSPClient*> clients GUARDED_BY(mutex);

  // Returns a copy, so callers can go on without the lock. The lock is held during the host's own
  // Snapshot, so Stop cannot cut the link and return while a callback is still inside the host.
  // The host must therefore not call Stop while holding a lock that its Snapshot needs.
  std::optional<DeviceConfig> Snapshot() EXCLUDES(mutex) {
    platform::LockGuard lock(mutex);
    if (!host) return std::nullopt;
    return host->Snapshot();
  }
};

using LinkPtr = std::shared_ptr<Link>;

// Signal data owning a share of the link.
gpointer Share(const LinkPtr& link) {
  return new LinkPtr(link);
}
// Runs when GLib drops the signal handler, which may be after the server has stopped; the link
// lives until the last share is gone.
void Unshare(gpointer data, GClosure*) {
  delete static_cast<LinkPtr*>(data);
}
Link& Of(gpointer data) {
  return **static_cast<LinkPtr*>(data);
}

}  // namespace

struct ReplayServer::State {
  // The host is kept by reference and must outlive the server or at least its Stop.
  explicit State(ReplayHost& h) : host(h) {}

  // Handler data for one factory, deleted by the notify function given when the signal is
  // connected.
  struct Mount {
    LinkPtr link;
    std::size_t recording;
  };
  // What a pipeline's probes need: which recording, and where its replay
  // started so the faults can count media seconds.
  struct Replay {
    Replay(LinkPtr l, std::size_t r, GstRTSPMedia* m)
        : link(std::move(l)), recording(r), media(m) {}
    LinkPtr link;
    std::size_t recording;
    GstRTSPMedia* media;  // a key only, never dereferenced
    platform::Mutex mutex;
    // Time of the first frame since the last seek; the faults count their seconds from here.
    std::optional<GstClockTime> firstTime GUARDED_BY(mutex);
    // The stamping faults, on the payloader's packets.
    std::optional<GstClockTime> repeatPts GUARDED_BY(mutex);  // the frame sent twice
    // Holds a reference to each copy until OnPacket hands them to a buffer list, or a seek or the
    // destructor releases them.
    std::vector<GstBuffer*> repeatCopies GUARDED_BY(mutex);   // its packets so far
    std::optional<GstClockTime> discontinuityPts GUARDED_BY(mutex);
    // Packets sent again so far: every later one is numbered after them.
    std::uint16_t sequenceShift GUARDED_BY(mutex) = 0;
    // A probe's own push, which the probes let pass; only on the
    // streaming thread.
    bool pushing = false;
    // The client's PLAY asked for UDP: the UDP faults apply.
    std::atomic<bool> overUdp{false};
    std::uint64_t udpCounted GUARDED_BY(mutex) = 0;   // packets past the loss fault
    std::uint64_t udpPassed GUARDED_BY(mutex) = 0;    // packets it let through
    GstBuffer* heldBack GUARDED_BY(mutex) = nullptr;  // goes out after the next one

    ~Replay() {
      platform::LockGuard lock(mutex);
      for (GstBuffer* b : repeatCopies) gst_buffer_unref(b);
      if (heldBack) gst_buffer_unref(heldBack);
    }
  };

  ReplayHost& host;
  LinkPtr link;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GstRTSPServer* server = nullptr;
  // Zero while the server is not attached to the context.
  guint source = 0;
  std::thread thread;
  std::uint16_t port = 0;

  // Replaces the client's seek on its way into the source with the one PlanReplay gives, so that
  // encoding starts on the same keyframe grid wherever the client asked to begin. Seeks that are
  // not to an absolute time pass unchanged.
  static GstPadProbeReturn OnSeek(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* replay = static_cast<Replay*>(data);
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_SEEK) return GST_PAD_PROBE_OK;
    gdouble rate;
    GstFormat format;
    GstSeekFlags flags;
    GstSeekType startType, stopType;
    gint64 start, stop;
    gst_event_parse_seek(event, &rate, &format, &flags, &startType, &start, &stopType, &stop);
    if (format != GST_FORMAT_TIME || startType != GST_SEEK_TYPE_SET || start < 0) {
      return GST_PAD_PROBE_OK;
    }
    const auto config = replay->link->Snapshot();
    if (!config) return GST_PAD_PROBE_OK;
    std::optional<double> to;
    // Without a set stop the window runs to the end of the recorded range.
    if (stopType == GST_SEEK_TYPE_SET && stop >= 0)
      to = NtpNsToUnix(static_cast<GstClockTime>(stop));
    const auto window = PlanReplay(config->recordings[replay->recording], config->video,
                                   NtpNsToUnix(static_cast<GstClockTime>(start)), to);
    if (!window) return GST_PAD_PROBE_OK;
    GstEvent* planned = gst_event_new_seek(
        rate, format, flags, GST_SEEK_TYPE_SET, static_cast<gint64>(UnixToNtpNs(window->start)),
        GST_SEEK_TYPE_SET, static_cast<gint64>(UnixToNtpNs(window->end)));
    // The sequence number ties flushes and segments to the seek that caused them, so the
    // replacement must carry that of the original.
    gst_event_set_seqnum(planned, gst_event_get_seqnum(event));
    // The probe owns the event it takes out: the old one is released and the new one handed over
    // in its place.
    gst_event_unref(event);
    GST_PAD_PROBE_INFO_DATA(info) = planned;
    {
      platform::LockGuard lock(replay->mutex);
      // The faults count anew from the new position. sequenceShift is kept, so later packets stay
      // numbered after those already sent twice.
      replay->firstTime.reset();
      replay->repeatPts.reset();
      replay->discontinuityPts.reset();
      // What the pipeline sent while prerolling is flushed.
      for (GstBuffer* b : replay->repeatCopies) gst_buffer_unref(b);
      replay->repeatCopies.clear();
      if (replay->heldBack) gst_buffer_unref(replay->heldBack);
      replay->heldBack = nullptr;
      replay->udpCounted = 0;
      replay->udpPassed = 0;
    }
    return GST_PAD_PROBE_OK;
  }

  // Blocks the stream once a stall is due (the pipeline's shutdown
  // unblocks it) and drops the connection once a drop is due.
  static GstPadProbeReturn OnBuffer(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* replay = static_cast<Replay*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    // This is a blocking probe: PASS lets the frame through, while OK would leave the pad blocked.
    if (!GST_BUFFER_PTS_IS_VALID(buffer)) return GST_PAD_PROBE_PASS;
    double played;
    {
      platform::LockGuard lock(replay->mutex);
      // Set on the raw frame, ahead of the encoder, so it is there by the time that frame's
      // packets reach Restamp.
      if (!replay->firstTime) replay->firstTime = GST_BUFFER_PTS(buffer);
      played = static_cast<double>(GST_BUFFER_PTS(buffer) - *replay->firstTime) / GST_SECOND;
    }
    const auto config = replay->link->Snapshot();
    if (!config) return GST_PAD_PROBE_PASS;
    const auto& faults = config->faults;
    // The drop is tested first, so it still happens when a stall is due at the same moment.
    if (faults.dropAfterSeconds && played >= *faults.dropAfterSeconds) {
      DropClientOf(replay->link, replay->media);
      return GST_PAD_PROBE_DROP;
    }
    // OK keeps the pad blocked, which is the stall itself.
    if (faults.stallAfterSeconds && played >= *faults.stallAfterSeconds) return GST_PAD_PROBE_OK;
    return GST_PAD_PROBE_PASS;
  }

  // Restamps one packet as the faults say; true when it ends the frame to be
  // sent twice, whose copies are then in replay->repeatCopies.
  static bool Restamp(Replay& replay, const Faults& faults, GstBuffer* buffer) {
    if (!GST_BUFFER_PTS_IS_VALID(buffer)) return false;
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    platform::LockGuard lock(replay.mutex);
    if (!replay.firstTime) return false;
    const double played = static_cast<double>(pts - *replay.firstTime) / GST_SECOND;
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    // Needs a writable buffer, which OnPacket sees to before it calls.
    if (!gst_rtp_buffer_map(buffer, GST_MAP_READWRITE, &rtp)) return false;
    std::uint32_t ticks = gst_rtp_buffer_get_timestamp(&rtp);
    if (faults.rtpJumpAfterSeconds && played >= *faults.rtpJumpAfterSeconds) {
      // RTP timestamps wrap at 32 bits, and so does this sum: 4000000000 becomes 537580032.
      ticks += kRtpJumpTicks;
    }
    if (faults.discontinuityAtSeconds && played >= *faults.discontinuityAtSeconds) {
      // Remembers the first frame past the point. All packets of that frame share its time and get
      // the D bit; later frames only keep the stepped-back clock.
      if (!replay.discontinuityPts) replay.discontinuityPts = pts;
      ticks -= kRtpRestartTicks;
      guint16 bits = 0;
      gpointer ext = nullptr;
      guint words = 0;
      // The extension must hold at least three 32-bit words: the NTP time fills bytes 0 to 7, and
      // the flags are in byte 8.
      if (*replay.discontinuityPts == pts &&
          gst_rtp_buffer_get_extension_data(&rtp, &bits, &ext, &words) && words >= 3) {
        static_cast<guint8*>(ext)[8] |= kDiscontinuityBit;
      }
    }
    gst_rtp_buffer_set_timestamp(&rtp, ticks);
    gst_rtp_buffer_set_seq(
        &rtp, static_cast<guint16>(gst_rtp_buffer_get_seq(&rtp) + replay.sequenceShift));
    const bool marker = gst_rtp_buffer_get_marker(&rtp);
    gst_rtp_buffer_unmap(&rtp);
    if (!faults.repeatFrameAtSeconds || played < *faults.repeatFrameAtSeconds) return false;
    // Fixes the frame to repeat at the first one past the point, so that only one frame is sent
    // twice after each seek.
    if (!replay.repeatPts) replay.repeatPts = pts;
    if (*replay.repeatPts != pts) return false;
    // Copied after the restamping, so the copy carries the same altered timestamp.
    replay.repeatCopies.push_back(gst_buffer_copy_deep(buffer));
    // The marker bit is set on the last packet of a frame, so true means that the copies are
    // complete.
    return marker;
  }

  // After the payloader: the faults that change how the stream is stamped.
  static GstPadProbeReturn OnPacket(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto* replay = static_cast<Replay*>(data);
    // A push from inside a probe runs the pad's probes again; without this check the packets would
    // be restamped twice.
    if (replay->pushing) return GST_PAD_PROBE_OK;
    const auto config = replay->link->Snapshot();
    if (!config) return GST_PAD_PROBE_OK;
    const auto& faults = config->faults;
    if (!faults.rtpJumpAfterSeconds && !faults.repeatFrameAtSeconds &&
        !faults.discontinuityAtSeconds) {
      return GST_PAD_PROBE_OK;
    }
    bool repeatNow = false;
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
      // Making the list writable may replace it with a copy, so the result has to be stored back
      // in the probe info.
      GstBufferList* list = gst_buffer_list_make_writable(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
      GST_PAD_PROBE_INFO_DATA(info) = list;
      for (guint i = 0; i < gst_buffer_list_length(list); ++i) {
        // The |= calls Restamp for every packet, even after one has returned true.
        repeatNow |= Restamp(*replay, faults, gst_buffer_list_get_writable(list, i));
      }
    } else {
      GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
      GST_PAD_PROBE_INFO_DATA(info) = buffer;
      repeatNow = Restamp(*replay, faults, buffer);
    }
    if (!repeatNow) return GST_PAD_PROBE_OK;
    // The frame goes on, then its copies right behind it.
    GstBufferList* copies = gst_buffer_list_new();
    {
      platform::LockGuard lock(replay->mutex);
      // The copies follow the frame's last packet in sequence.
      const std::size_t count = replay->repeatCopies.size();
      // A frame sent as 100, 101 and 102 has three copies, which become 103, 104 and 105. The
      // shift grows by 3, so the packet the payloader numbers 103 goes out as 106.
      for (std::size_t i = 0; i < count; ++i) {
        GstBuffer* b = replay->repeatCopies[i];
        GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
        if (gst_rtp_buffer_map(b, GST_MAP_READWRITE, &rtp)) {
          gst_rtp_buffer_set_seq(&rtp, static_cast<guint16>(gst_rtp_buffer_get_seq(&rtp) + count));
          gst_rtp_buffer_unmap(&rtp);
        }
        // The list takes over the reference, which is why repeatCopies is cleared below without
        // releasing anything.
        gst_buffer_list_add(copies, b);
      }
      replay->repeatCopies.clear();
      replay->sequenceShift = static_cast<std::uint16_t>(replay->sequenceShift + count);
    }
    replay->pushing = true;
    // The push takes ownership of the frame, and its result becomes the result of the original
    // push.
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
      GST_PAD_PROBE_INFO_FLOW_RETURN(info) =
          gst_pad_push_list(pad, GST_PAD_PROBE_INFO_BUFFER_LIST(info));
    } else {
      GST_PAD_PROBE_INFO_FLOW_RETURN(info) = gst_pad_push(pad, GST_PAD_PROBE_INFO_BUFFER(info));
    }
    // The copies follow only if the frame was accepted; otherwise they are still owned here and
    // must be released.
    if (GST_PAD_PROBE_INFO_FLOW_RETURN(info) == GST_FLOW_OK) {
      GST_PAD_PROBE_INFO_FLOW_RETURN(info) = gst_pad_push_list(pad, copies);
    } else {
      gst_buffer_list_unref(copies);
    }
    replay->pushing = false;
    // HANDLED tells GStreamer that the probe has used up the data, so no pointer to it may stay
    // behind.
    GST_PAD_PROBE_INFO_DATA(info) = nullptr;
    return GST_PAD_PROBE_HANDLED;
  }

  // Over UDP, after the stamping faults: every Nth packet is not sent,
  // every Nth of the rest goes out after the one following it.
  static GstPadProbeReturn OnUdpPacket(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto* replay = static_cast<Replay*>(data);
    // Packets that either probe pushes itself pass here uncounted, so a frame sent by OnPacket
    // together with its copies is not thinned out or reordered.
    if (replay->pushing || !replay->overUdp) return GST_PAD_PROBE_OK;
    const auto config = replay->link->Snapshot();
    if (!config) return GST_PAD_PROBE_OK;
    const auto& faults = config->faults;
    if (!faults.udpReorderEvery && !faults.udpDropEvery) return GST_PAD_PROBE_OK;
    std::vector<GstBuffer*> packets;
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
      GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
      for (guint i = 0; i < gst_buffer_list_length(list); ++i) {
        // Takes a reference of its own to each packet, because the list that holds them is
        // released at the end.
        packets.push_back(gst_buffer_ref(gst_buffer_list_get(list, i)));
      }
    } else {
      packets.push_back(gst_buffer_ref(GST_PAD_PROBE_INFO_BUFFER(info)));
    }
    GstBufferList* out = gst_buffer_list_new();
    {
      platform::LockGuard lock(replay->mutex);
      for (GstBuffer* b : packets) {
        // With a value of 3, packets 3, 6 and 9 are lost. The counter runs on from one list to the
        // next and starts over at a seek.
        if (faults.udpDropEvery && ++replay->udpCounted % *faults.udpDropEvery == 0) {
          gst_buffer_unref(b);
        } else if (replay->heldBack) {
          gst_buffer_list_add(out, b);
          gst_buffer_list_add(out, replay->heldBack);
          // The packet that releases a held one is not counted here. With a value of 3 and no
          // loss, 1 to 8 go out as 1 2 4 3 5 6 8 7.
          replay->heldBack = nullptr;
        } else if (faults.udpReorderEvery && ++replay->udpPassed % *faults.udpReorderEvery == 0) {
          replay->heldBack = b;
        } else {
          gst_buffer_list_add(out, b);
        }
      }
    }
    if (gst_buffer_list_length(out) == 0) {
      // Elements downstream take no empty lists.
      gst_buffer_list_unref(out);
      // Nothing was pushed, so the result must be set by hand for the stream to go on.
      GST_PAD_PROBE_INFO_FLOW_RETURN(info) = GST_FLOW_OK;
    } else {
      replay->pushing = true;
      GST_PAD_PROBE_INFO_FLOW_RETURN(info) = gst_pad_push_list(pad, out);
      replay->pushing = false;
    }
    // Releases the original buffer or list, whichever it was; the packets that were sent or held
    // have their own references.
    gst_mini_object_unref(GST_MINI_OBJECT_CAST(GST_PAD_PROBE_INFO_DATA(info)));
    GST_PAD_PROBE_INFO_DATA(info) = nullptr;
    return GST_PAD_PROBE_HANDLED;
  }

  // Runs for each new media, before it plays. The Replay is attached to the media and deleted with
  // it, and the probes point to it without owning it.
  static void OnMediaConfigure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer data) {
    auto* mount = static_cast<Mount*>(data);
    auto* replay = new Replay(mount->link, mount->recording, media);
    g_object_set_data_full(G_OBJECT(media), "onvif-sim-replay", replay,
                           [](gpointer p) { delete static_cast<Replay*>(p); });
    GstElement* bin = gst_rtsp_media_get_element(media);
    GstElement* src = gst_bin_get_by_name(GST_BIN(bin), "src");
    GstPad* pad = gst_element_get_static_pad(src, "src");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, OnSeek, replay, nullptr);
    gst_pad_add_probe(
        pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_BUFFER),
        OnBuffer, replay, nullptr);
    gst_object_unref(pad);
    gst_object_unref(src);
    GstElement* pay = gst_bin_get_by_name(GST_BIN(bin), "pay0");
    GstPad* out = gst_element_get_static_pad(pay, "src");
    // OnPacket is added ahead of OnUdpPacket, so loss and reordering apply to packets that are
    // already restamped.
    gst_pad_add_probe(
        out,
        static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        OnPacket, replay, nullptr);
    gst_pad_add_probe(
        out,
        static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        OnUdpPacket, replay, nullptr);
    gst_object_unref(out);
    gst_object_unref(pay);
    gst_object_unref(bin);
  }

  // Tells the replay's probes whether its client set up UDP.
  static void MarkTransport(GstRTSPSessionMedia* session) {
    // Borrowed from the session, like the transport below, so neither is released here.
    GstRTSPMedia* media = gst_rtsp_session_media_get_media(session);
    auto* replay = static_cast<Replay*>(g_object_get_data(G_OBJECT(media), "onvif-sim-replay"));
    // Stream 0 is the video, the only stream the pipeline has.
    GstRTSPStreamTransport* stream = gst_rtsp_session_media_get_transport(session, 0);
    if (!replay || !stream) return;
    replay->overUdp = gst_rtsp_stream_transport_get_transport(stream)->lower_transport ==
                      GST_RTSP_LOWER_TRANS_UDP;
  }

  // Decides whether a PLAY may go ahead: finds the recording by the last part of the path, reads
  // the Range header and refuses a range without data before any seek is made.
  static GstRTSPStatusCode OnPrePlay(GstRTSPClient* client, GstRTSPContext* ctx, gpointer data) {
    auto& link = Of(data);
    const auto snapshot = link.Snapshot();
    if (!snapshot) return GST_RTSP_STS_SERVICE_UNAVAILABLE;
    const auto& config = *snapshot;
    const std::string path = ctx->uri && ctx->uri->abspath ? ctx->uri->abspath : "";
    const auto slash = path.rfind('/');
    const auto index =
        RecordingIndex(config, path.substr(slash == std::string::npos ? 0 : slash + 1));
    if (!index) return GST_RTSP_STS_NOT_FOUND;
    gchar* value = nullptr;
    double from = 0;
    std::optional<double> to;
    if (gst_rtsp_message_get_header(ctx->request, GST_RTSP_HDR_RANGE, &value, 0) == GST_RTSP_OK) {
      GstRTSPTimeRange* range = nullptr;
      if (gst_rtsp_range_parse(value, &range) != GST_RTSP_OK) return GST_RTSP_STS_INVALID_RANGE;
      GstClockTime min = GST_CLOCK_TIME_NONE, max = GST_CLOCK_TIME_NONE;
      const bool clock = range->unit == GST_RTSP_RANGE_CLOCK;
      const bool times = gst_rtsp_range_get_times(range, &min, &max);
      gst_rtsp_range_free(range);
      // Only absolute ranges name recorded data.
      if (!clock || !times || !GST_CLOCK_TIME_IS_VALID(min)) return GST_RTSP_STS_INVALID_RANGE;
      from = NtpNsToUnix(min);
      if (GST_CLOCK_TIME_IS_VALID(max)) to = NtpNsToUnix(max);
    } else {
      // Without a range a replay starts at the earliest data.
      const auto& data = config.recordings[*index].data;
      if (data.empty()) return GST_RTSP_STS_INVALID_RANGE;
      from = static_cast<double>(data.front().start);
      const std::string range = "clock=" + platform::UtcClockText(data.front().start) + "-";
      // Written into the request itself, so that the server goes on as if the client had asked for
      // this start.
      gst_rtsp_message_add_header(ctx->request, GST_RTSP_HDR_RANGE, range.c_str());
    }
    // The same plan is made again in OnSeek; asking here lets the client get an error instead of a
    // replay without data.
    if (!PlanReplay(config.recordings[*index], config.video, from, to)) {
      return GST_RTSP_STS_INVALID_RANGE;
    }
    if (ctx->sessmedia) MarkTransport(ctx->sessmedia);
    platform::LockGuard lock(link.mutex);
    // The lock was free since the snapshot, so the server may have stopped in between.
    if (!link.host) return GST_RTSP_STS_SERVICE_UNAVAILABLE;
    // Lets DropClientOf find the connection by its media; OnClientClosed takes the entry out, so
    // the plain pointer is not used after the client is gone.
    if (ctx->sessmedia) link.clients[gst_rtsp_session_media_get_media(ctx->sessmedia)] = client;
    link.host->CountReplay();
    return GST_RTSP_STS_OK;
  }

  static void OnClientClosed(GstRTSPClient* client, gpointer data) {
    auto& link = Of(data);
    platform::LockGuard lock(link.mutex);
    // One client may have several replays, so the whole map is searched.
    for (auto it = link.clients.begin(); it != link.clients.end();) {
      it = it->second == client ? link.clients.erase(it) : std::next(it);
    }
  }

  static void OnClientConnected(GstRTSPServer*, GstRTSPClient* client, gpointer data) {
    const auto& link = *static_cast<LinkPtr*>(data);
    g_signal_connect_data(client, "pre-play-request", G_CALLBACK(OnPrePlay), Share(link), Unshare,
                          GConnectFlags(0));
    g_signal_connect_data(client, "closed", G_CALLBACK(OnClientClosed), Share(link), Unshare,
                          GConnectFlags(0));
  }

  // From a streaming thread: the close itself runs on the server's thread.
  static void DropClientOf(const LinkPtr& link, GstRTSPMedia* media) {
    struct Drop {
      LinkPtr link;
      GstRTSPMedia* media;
    };
    // Held while the call is queued, so Stop cannot clear the context meanwhile. This must not run
    // on the server's thread: GLib would call the function at once there, and it would wait for
    // this same mutex.
    platform::LockGuard lock(link->mutex);
    if (!link->context) return;
    g_main_context_invoke_full(
        link->context, G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          auto* drop = static_cast<Drop*>(p);
          GstRTSPClient* client = nullptr;
          {
            platform::LockGuard lock(drop->link->mutex);
            const auto it = drop->link->clients.find(drop->media);
            if (drop->link->host && it != drop->link->clients.end()) {
              // Takes a reference so the client can be closed after the lock is released; closing
              // can lead to OnClientClosed, which needs the mutex.
              client = GST_RTSP_CLIENT(g_object_ref(it->second));
              // Counted only when the connection is found, since a frame past the drop point can
              // ask again after it is gone.
              drop->link->host->CountDrop();
            }
          }
          if (client) {
            gst_rtsp_client_close(client);
            g_object_unref(client);
          }
          return G_SOURCE_REMOVE;
        },
        new Drop{link, media}, [](gpointer p) { delete static_cast<Drop*>(p); });
  }
};

// For the very end of the process, after every server is gone: GStreamer cannot be initialized
// again after this.
void ReleaseMediaLibrary() {
  if (gst_is_initialized()) gst_deinit();
}

ReplayServer::ReplayServer(ReplayHost& host) : state_(std::make_unique<State>(host)) {}

ReplayServer::~ReplayServer() {
  Stop();
}

bool ReplayServer::Start(const std::string& address, std::uint16_t port) {
  std::call_once(gstInit, [] { gst_init(nullptr, nullptr); });
  auto& s = *state_;
  const auto config = s.host.Snapshot();
  s.context = g_main_context_new();
  s.link = std::make_shared<Link>(&s.host, s.context);
  s.loop = g_main_loop_new(s.context, FALSE);
  s.server = gst_rtsp_onvif_server_new();
  gst_rtsp_server_set_address(s.server, address.c_str());
  gst_rtsp_server_set_service(s.server, std::to_string(port).c_str());
  if (config.rtspDigest) {
    GstRTSPAuth* auth = gst_rtsp_auth_new();
    gst_rtsp_auth_set_supported_methods(auth, GST_RTSP_AUTH_DIGEST);
    GstRTSPToken* token =
        gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, "viewer", nullptr);
    gst_rtsp_auth_add_digest(auth, config.user.c_str(), config.password.c_str(), token);
    gst_rtsp_token_unref(token);
    gst_rtsp_server_set_auth(s.server, auth);
    g_object_unref(auth);
  }
  GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(s.server);
  const std::string launch = Launch(config.video);
  for (std::size_t i = 0; i < config.recordings.size(); ++i) {
    GstRTSPMediaFactory* factory = gst_rtsp_onvif_media_factory_new();
    gst_rtsp_onvif_media_factory_set_replay_support(GST_RTSP_ONVIF_MEDIA_FACTORY(factory), TRUE);
    gst_rtsp_media_factory_set_media_gtype(factory, GST_TYPE_RTSP_ONVIF_MEDIA);
    gst_rtsp_media_factory_set_launch(factory, launch.c_str());
    // Each client gets a pipeline of its own, and with it its own seek position and fault
    // counters.
    gst_rtsp_media_factory_set_shared(factory, FALSE);
    if (config.rtspDigest) {
      gst_rtsp_media_factory_add_role(factory, "viewer", GST_RTSP_PERM_MEDIA_FACTORY_ACCESS,
                                      G_TYPE_BOOLEAN, TRUE, GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT,
                                      G_TYPE_BOOLEAN, TRUE, nullptr);
    }
    gst_rtsp_media_factory_set_protocols(factory, LowerTransports(config.rtpTransport));
    if (config.rtpTransport == RtpTransport::kMulticast) {
      // Groups for the multicast a client could ask for; ours never does.
      GstRTSPAddressPool* pool = gst_rtsp_address_pool_new();
      gst_rtsp_address_pool_add_range(pool, "239.255.42.0", "239.255.42.15", 50000, 50099, 1);
      gst_rtsp_media_factory_set_address_pool(factory, pool);
      g_object_unref(pool);
    }
    g_signal_connect_data(
        factory, "media-configure", G_CALLBACK(State::OnMediaConfigure),
        new State::Mount{s.link, i},
        [](gpointer p, GClosure*) { delete static_cast<State::Mount*>(p); }, GConnectFlags(0));
    // The mount points take over the factory, so it is not released here. OnPrePlay reads the
    // token back from the end of this path.
    gst_rtsp_mount_points_add_factory(mounts, ("/recording/" + RecordingToken(i)).c_str(), factory);
  }
  g_object_unref(mounts);
  g_signal_connect_data(s.server, "client-connected", G_CALLBACK(State::OnClientConnected),
                        Share(s.link), Unshare, GConnectFlags(0));
  s.source = gst_rtsp_server_attach(s.server, s.context);
  // Attaching fails when the address or port cannot be bound. The thread does not run yet, so Stop
  // only frees what was made.
  if (s.source == 0) {
    Stop();
    return false;
  }
  // Differs from the port asked for when that was 0.
  s.port = static_cast<std::uint16_t>(gst_rtsp_server_get_bound_port(s.server));
  s.thread = std::thread([loop = s.loop] { g_main_loop_run(loop); });
  return true;
}

void ReplayServer::Stop() {
  auto& s = *state_;
  // Without a server there is nothing to free, so a second Stop, or the destructor after one, does
  // nothing.
  if (!s.server) return;
  {
    platform::LockGuard lock(s.link->mutex);
    // Done before anything is torn down: from here on callbacks no longer reach the host. The lock
    // is released before the join, because closing clients can call OnClientClosed on the server's
    // thread, which needs it.
    s.link->host = nullptr;
    s.link->context = nullptr;
    s.link->clients.clear();
  }
  // False after a failed Start, when no loop runs that could carry out the call.
  if (s.thread.joinable()) {
    // Close every client on the server's own thread, then end its loop.
    g_main_context_invoke(
        s.context,
        [](gpointer p) -> gboolean {
          auto* st = static_cast<State*>(p);
          gst_rtsp_server_client_filter(
              st->server,
              [](GstRTSPServer*, GstRTSPClient*, gpointer) { return GST_RTSP_FILTER_REMOVE; },
              nullptr);
          g_main_loop_quit(st->loop);
          return G_SOURCE_REMOVE;
        },
        &s);
    s.thread.join();
  }
  // The id is only known to this context, so the source is looked up there; the loop has ended by
  // now.
  if (s.source != 0) g_source_destroy(g_main_context_find_source_by_id(s.context, s.source));
  s.source = 0;
  g_object_unref(s.server);
  s.server = nullptr;
  g_main_loop_unref(s.loop);
  s.loop = nullptr;
  g_main_context_unref(s.context);
  s.context = nullptr;
  // Gives up only this share; handlers and replays that still exist keep the link, now without a
  // host.
  s.link.reset();
  s.port = 0;
}

std::uint16_t ReplayServer::Port() const {
  return state_->port;
}

}  // namespace onvif_sim
