// RTSP replay of the recordings through the ONVIF server of gst-rtsp-server:
// one mount per recording ("/recording/<token>"), a fresh pipeline per
// client that encodes a test picture with its UTC time burnt in to H.264,
// timestamped by rtponviftimestamp. A PLAY with "Range: clock=A-B" seeks to
// the keyframe at or before A within the recorded range holding A (or the
// first range after it) and ends at B or that range's end; a range that
// overlaps no recording is answered 457.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "simulators/onvif_sim/device_config.h"

namespace onvif_sim {

class ReplayHost {
 public:
  virtual DeviceConfig Snapshot() const = 0;
  virtual void CountReplay() = 0;
  virtual void CountDrop() = 0;

 protected:
  ~ReplayHost() = default;
};

// Where a replay of [from, to) plays, in seconds since 1970 UTC: the
// recorded range it falls in, begun at a keyframe. nullopt when no recorded
// data overlaps the request.
struct ReplayWindow {
  double start = 0;  // a keyframe
  double end = 0;    // the request's end or the data's
};
std::optional<ReplayWindow> PlanReplay(const RecordingConfig& recording, const VideoConfig& video,
                                       double from, std::optional<double> to);

// Frees the media library's global state at program exit, once every
// replay server has stopped.
void ReleaseMediaLibrary();

class ReplayServer {
 public:
  explicit ReplayServer(ReplayHost& host);
  ~ReplayServer();
  ReplayServer(const ReplayServer&) = delete;
  ReplayServer& operator=(const ReplayServer&) = delete;

  bool Start(const std::string& address, std::uint16_t port);
  // Closes every client and stops the server's thread.
  void Stop();
  std::uint16_t Port() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace onvif_sim
