/*
 * Pulls a replay in a forked child and brings the result back to the caller as bytes over a pipe.
 * PullReplay forks, the child runs the pipeline and serialises its PullResult, and the parent
 * reads to the end of the pipe, reaps the child and rebuilds the result. Inside the child, OnRtp
 * collects stamps on a GStreamer streaming thread while the polling loop gathers frames, and the
 * two share a Probe under its mutex.
 */
#include "simulators/onvif_sim/testing/rtsp_pull.h"

// clang-format off
// Before GLib's headers: their TRUE and FALSE macros would rewrite the
// platform's constants of those names.
#include "platform/sync.h"
// clang-format on

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>

namespace onvif_sim::testing {

namespace {

// Seconds from the NTP epoch of 1900 to the Unix epoch of 1970.
constexpr double kNtpToUnix = 2208988800.0;
constexpr guint16 kOnvifExtension = 0xABAC;

struct Probe {
  platform::Mutex mutex;
  std::vector<OnvifStamp> stamps GUARDED_BY(mutex);
  bool last GUARDED_BY(mutex) = false;
  bool frameEnded GUARDED_BY(mutex) = false;  // the packet before had the marker
};

// Reads the ONVIF extension of each RTP packet before depayloading.
GstPadProbeReturn OnRtp(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  if (!gst_rtp_buffer_map(GST_PAD_PROBE_INFO_BUFFER(info), GST_MAP_READ, &rtp)) {
    return GST_PAD_PROBE_OK;
  }
  guint16 bits = 0;
  gpointer ext = nullptr;
  guint words = 0;
  // The length is counted in 32-bit words: the eight bytes of time and the flag byte after them
  // need three words, 12 bytes.
  if (gst_rtp_buffer_get_extension_data(&rtp, &bits, &ext, &words) && bits == kOnvifExtension &&
      words >= 3) {
    const auto* b = static_cast<const guint8*>(ext);
    const guint64 ntp = GST_READ_UINT64_BE(b);
    OnvifStamp s;
    s.rtpTime = gst_rtp_buffer_get_timestamp(&rtp);
    // The upper 32 bits are whole seconds and the lower 32 a binary fraction, so a lower half of
    // 0x80000000 adds 0.5 s.
    s.utc = static_cast<double>(ntp >> 32) + static_cast<double>(ntp & 0xffffffffu) / 4294967296.0 -
            kNtpToUnix;
    s.cleanPoint = b[8] & 0x80;
    s.discontinuity = b[8] & 0x20;
    s.last = b[8] & 0x10;
    platform::LockGuard lock(probe->mutex);
    // Taken from each stamped packet, ahead of the filter below: the T bit may sit on a later
    // packet of a frame, whose stamp is not kept.
    if (s.last) probe->last = true;
    // A packet opens a new frame when it is the first, follows a marker or changes the RTP time.
    // The marker separates neighbouring frames with equal times, and the time separates frames
    // when a marker did not arrive. Three packets at time 9000 with the marker on the third thus
    // leave one stamp.
    if (probe->stamps.empty() || probe->frameEnded || probe->stamps.back().rtpTime != s.rtpTime) {
      probe->stamps.push_back(s);
    }
    probe->frameEnded = gst_rtp_buffer_get_marker(&rtp);
  }
  gst_rtp_buffer_unmap(&rtp);
  return GST_PAD_PROBE_OK;
}

// Nanoseconds since 1900, the scale the seek uses in ONVIF mode. 1797580800 becomes
// 4006569600000000000, which fits a signed 64-bit value; a double of that size resolves only to
// about half a microsecond.
gint64 NtpNs(double unixSeconds) {
  return static_cast<gint64>((unixSeconds + kNtpToUnix) * 1e9);
}

// Runs in a child that exits straight after: the pipeline is never torn
// down, the connection closes with the process.
PullResult PullInThisProcess(const std::string& uri, double from, double to, double timeoutSeconds,
                             const std::string& user, const std::string& password) {
  gst_init(nullptr, nullptr);
  PullResult result;
  // With sync=false the sink does not hold frames back to their presentation times, and
  // max-buffers=0 leaves its queue unbounded, so a slow loop does not block the stream. The
  // alignment=au caps make each sample one whole access unit.
  const std::string launch =
      "rtspsrc name=src onvif-mode=true onvif-rate-control=false protocols=tcp latency=0 "
      "buffer-mode=none location=\"" +
      uri +
      "\" ! rtph264depay name=depay ! h264parse"
      " ! video/x-h264,stream-format=byte-stream,alignment=au"
      " ! appsink name=sink sync=false max-buffers=0";
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(launch.c_str(), &error);
  if (!pipeline) {
    result.error = error ? error->message : "cannot build the pipeline";
    g_clear_error(&error);
    return result;
  }
  GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
  if (!user.empty())
    g_object_set(src, "user-id", user.c_str(), "user-pw", password.c_str(), nullptr);
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  // Static because the pipeline is still running when this function returns: OnRtp may touch the
  // probe while the result is being serialised.
  static Probe probe;
  GstElement* depay = gst_bin_get_by_name(GST_BIN(pipeline), "depay");
  GstPad* depaySink = gst_element_get_static_pad(depay, "sink");
  // The probe sits on the depayloader's input, the last place where the packets still have their
  // RTP headers.
  gst_pad_add_probe(depaySink, GST_PAD_PROBE_TYPE_BUFFER, OnRtp, &probe, nullptr);
  gst_object_unref(depaySink);
  gst_object_unref(depay);
  GstBus* bus = gst_element_get_bus(pipeline);

  // Once it has set the stream up, straight to the source: in ONVIF mode it
  // sends the seek as the clock range of its PLAY.
  gst_element_set_state(pipeline, GST_STATE_PAUSED);
  // Waits at most ten seconds for the state change. The outcome is not looked at here; an error
  // posted on the bus is picked up by the loop below.
  gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND);
  gst_element_send_event(
      src, gst_event_new_seek(1.0, GST_FORMAT_TIME, static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH),
                              GST_SEEK_TYPE_SET, NtpNs(from), GST_SEEK_TYPE_SET, NtpNs(to)));
  gst_element_set_state(pipeline, GST_STATE_PLAYING);

  // The time limit starts here, so the wait for the setup above comes on top of it.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<long>(timeoutSeconds * 1000));
  std::optional<std::chrono::steady_clock::time_point> lastSeen;
  while (std::chrono::steady_clock::now() < deadline) {
    // Does not block, and drops messages of other types on the way.
    if (GstMessage* m = gst_bus_pop_filtered(
            bus, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS))) {
      if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS) {
        result.endOfStream = true;
      } else {
        GError* e = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(m, &e, &debug);
        result.error = std::string(e ? e->message : "error") + " | " + (debug ? debug : "");
        g_clear_error(&e);
        g_free(debug);
      }
      gst_message_unref(m);
    }
    // Emptied after the bus is read and before the loop is left, so frames already queued when the
    // end or an error is seen still reach the result.
    while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 0)) {
      GstBuffer* buffer = gst_sample_get_buffer(sample);
      // The parameter sets resent before each keyframe come out on their
      // own, without a time.
      if (GST_BUFFER_PTS_IS_VALID(buffer)) {
        PulledFrame f;
        // GStreamer marks buffers that depend on earlier ones as delta units; a frame without the
        // flag is a keyframe.
        f.keyframe = !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
          f.bytes.assign(reinterpret_cast<const char*>(map.data), map.size);
          gst_buffer_unmap(buffer, &map);
        }
        result.frames.push_back(std::move(f));
      }
      gst_sample_unref(sample);
    }
    if (result.endOfStream || !result.error.empty()) break;
    // rtspsrc does not always post EOS at the end of a replay; the packet
    // with the ONVIF T bit marks it, and what it carries is out shortly.
    {
      // Notes only the first sight of the last packet. The loop then runs on for 500 ms so that
      // frames still in the parser can come out.
      platform::LockGuard lock(probe.mutex);
      if (probe.last && !lastSeen) lastSeen = std::chrono::steady_clock::now();
    }
    if (lastSeen && std::chrono::steady_clock::now() - *lastSeen > std::chrono::milliseconds(500)) {
      break;
    }
    g_usleep(5000);
  }
  platform::LockGuard lock(probe.mutex);
  result.stamps = probe.stamps;
  result.sawLastPacket = probe.last;
  return result;
}

void Put(std::string& out, const void* p, std::size_t n) {
  out.append(static_cast<const char*>(p), n);
}

// Copies the value's bytes as they lie in memory, so T must be trivially copyable. The reader is
// the same program on the other side of a fork, so sizes and layout agree.
template <typename T>
void PutValue(std::string& out, T v) {
  Put(out, &v, sizeof v);
}

// Copies with memcpy because the offset need not be aligned for T. On a short input neither the
// offset nor v changes.
template <typename T>
bool Take(const std::string& in, std::size_t& at, T& v) {
  if (at + sizeof v > in.size()) return false;
  std::memcpy(&v, in.data() + at, sizeof v);
  at += sizeof v;
  return true;
}

// Strings and lists are preceded by their size. Field order and types must stay in step with
// Deserialise, so a field added to PullResult has to be added to both.
std::string Serialise(const PullResult& r) {
  std::string out;
  PutValue(out, r.endOfStream);
  PutValue(out, r.sawLastPacket);
  PutValue(out, r.error.size());
  out += r.error;
  PutValue(out, r.stamps.size());
  for (const auto& s : r.stamps) PutValue(out, s);
  PutValue(out, r.frames.size());
  for (const auto& f : r.frames) {
    PutValue(out, f.keyframe);
    PutValue(out, f.bytes.size());
    out += f.bytes;
  }
  return out;
}

// Succeeds only when each field is present and no byte is left over. On failure r may already be
// partly filled.
bool Deserialise(const std::string& in, PullResult& r) {
  std::size_t at = 0, n = 0;
  if (!Take(in, at, r.endOfStream) || !Take(in, at, r.sawLastPacket) || !Take(in, at, n) ||
      at + n > in.size()) {
    return false;
  }
  r.error = in.substr(at, n);
  at += n;
  if (!Take(in, at, n)) return false;
  r.stamps.resize(n);
  for (auto& s : r.stamps) {
    if (!Take(in, at, s)) return false;
  }
  if (!Take(in, at, n)) return false;
  r.frames.resize(n);
  for (auto& f : r.frames) {
    std::size_t size = 0;
    if (!Take(in, at, f.keyframe) || !Take(in, at, size) || at + size > in.size()) return false;
    f.bytes = in.substr(at, size);
    at += size;
  }
  return at == in.size();
}

}  // namespace

// rtspsrc can hang in its teardown or stop delivering after a first
// session in a process; a child per pull keeps such trouble out of the test.
PullResult PullReplay(const std::string& uri, double from, double to, double timeoutSeconds,
                      const std::string& user, const std::string& password) {
  PullResult result;
  int out[2];
  if (pipe(out) != 0) {
    result.error = "pipe failed";
    return result;
  }
  const pid_t child = fork();
  if (child == 0) {
    // The kernel kills the child if the parent dies first, so an aborted test leaves no puller
    // behind.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    close(out[0]);
    const std::string bytes =
        Serialise(PullInThisProcess(uri, from, to, timeoutSeconds, user, password));
    std::size_t sent = 0;
    // A pipe may take only part of a large result at a time, so the rest is offered again until
    // all is sent.
    while (sent < bytes.size()) {
      const ssize_t n = write(out[1], bytes.data() + sent, bytes.size() - sent);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    // Skips the exit handlers and static destructors inherited from the parent, and with them
    // GStreamer's teardown.
    _exit(0);
  }
  // The parent's own copy of the write end must go, or the read loop below would never see the end
  // of the data.
  close(out[1]);
  std::string bytes;
  char chunk[65536];
  ssize_t n;
  // Reading comes before waitpid: a child with more data than the pipe holds would block in write,
  // and both processes would wait for each other.
  while ((n = read(out[0], chunk, sizeof chunk)) > 0)
    bytes.append(chunk, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // An error met by the pipeline arrives inside the result; this one covers a child that ended
  // without sending a complete one.
  if (!Deserialise(bytes, result)) result.error = "the pulling process died";
  return result;
}

}  // namespace onvif_sim::testing
