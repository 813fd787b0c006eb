/*
 * Pulls a time range of a recording over RTSP with a GStreamer pipeline described as text and
 * writes it to a fragmented MP4 file. InitPlainPull has to run first, as it initialises GStreamer.
 * The pipeline is paused, given the range as a seek and then set playing. A probe in front of the
 * depayloader sees the packets on a streaming thread and sets an atomic flag at the last one,
 * while the calling thread polls that flag and the pipeline's bus.
 */
#include "bench/plain_replay_pull.h"

#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>

#include <atomic>
#include <chrono>

namespace {

// Seconds from 1900, where NTP time begins, to 1970: 25,567 days of 86,400 seconds.
constexpr double kNtpToUnix = 2208988800.0;

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sets the last-packet flag when the ONVIF replay extension's T bit comes.
GstPadProbeReturn OnRtp(GstPad*, GstPadProbeInfo* info, gpointer data) {
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  if (!gst_rtp_buffer_map(GST_PAD_PROBE_INFO_BUFFER(info), GST_MAP_READ, &rtp)) {
    return GST_PAD_PROBE_OK;
  }
  guint16 bits = 0;
  gpointer ext = nullptr;
  guint words = 0;
  // The extension starts with an 8-byte NTP time, so byte 8 holds the flags and 0x10 is the T bit.
  // Three words are 12 bytes, which makes that byte certain to exist before it is read.
  if (gst_rtp_buffer_get_extension_data(&rtp, &bits, &ext, &words) && bits == 0xABAC &&
      words >= 3 && (static_cast<const guint8*>(ext)[8] & 0x10)) {
    static_cast<std::atomic<bool>*>(data)->store(true);
  }
  gst_rtp_buffer_unmap(&rtp);
  return GST_PAD_PROBE_OK;
}

}  // namespace

void InitPlainPull() {
  gst_init(nullptr, nullptr);
}

bool PullWithGStreamer(const std::string& uri, double from, double to, const std::string& file) {
  const std::string launch =
      "rtspsrc name=src onvif-mode=true onvif-rate-control=false protocols=tcp latency=0 "
      "buffer-mode=none location=\"" +
      uri +
      "\" ! rtph264depay name=depay ! h264parse ! mp4mux fragment-duration=1000 ! filesink "
      "location=\"" +
      file + "\"";
  GstElement* pipeline = gst_parse_launch(launch.c_str(), nullptr);
  if (!pipeline) return false;
  GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
  GstElement* depay = gst_bin_get_by_name(GST_BIN(pipeline), "depay");
  std::atomic<bool> last{false};
  GstPad* depaySink = gst_element_get_static_pad(depay, "sink");
  gst_pad_add_probe(depaySink, GST_PAD_PROBE_TYPE_BUFFER, OnRtp, &last, nullptr);
  gst_object_unref(depaySink);
  gst_object_unref(depay);
  GstBus* bus = gst_element_get_bus(pipeline);

  // In ONVIF mode rtspsrc sends a seek as the clock range of its PLAY.
  gst_element_set_state(pipeline, GST_STATE_PAUSED);
  // Gives the source up to 10 seconds to reach PAUSED, so that the seek meets a session already
  // set up.
  gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND);
  // Present-day times give about 3.9e18 ns, which fits in 64 bits. A double is exact to 512 ns at
  // that size.
  auto ntpNs = [](double unix) { return static_cast<gint64>((unix + kNtpToUnix) * 1e9); };
  gst_element_send_event(
      src, gst_event_new_seek(1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, GST_SEEK_TYPE_SET,
                              ntpNs(from), GST_SEEK_TYPE_SET, ntpNs(to)));
  gst_object_unref(src);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);

  bool ok = false, eosSent = false;
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point lastSeen{};
  // At most an hour; running out of time leaves ok false.
  while (Since(start) < 3600) {
    GstMessage* m = gst_bus_timed_pop_filtered(
        bus, 5 * GST_MSECOND, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
    if (m) {
      ok = GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
      gst_message_unref(m);
      break;
    }
    // rtspsrc does not always post EOS at the end of a replay: after the
    // packet with the T bit the pipeline is ended by hand, the muxer
    // finishing the file.
    if (last && !eosSent) {
      // A time point of zero means that the flag has not been noticed yet. The first pass that
      // sees it stores the time, and a pass more than 0.2 s later sends the end of stream, once.
      // The resulting EOS message then ends the loop with success.
      if (lastSeen == std::chrono::steady_clock::time_point{}) {
        lastSeen = std::chrono::steady_clock::now();
      } else if (Since(lastSeen) > 0.2) {
        gst_element_send_event(pipeline, gst_event_new_eos());
        eosSent = true;
      }
    }
  }
  // Stops the streaming threads before last goes out of scope, since the probe holds its address.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(bus);
  gst_object_unref(pipeline);
  return ok;
}
