// One simulated ONVIF recorder: the SOAP services over HTTP and the RTSP
// replay server, with faults and the clock switched at run time.
#pragma once

#include <cstdint>
#include <memory>

#include "simulators/onvif_sim/device_config.h"

namespace onvif_sim {

class Device {
 public:
  explicit Device(DeviceConfig config);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Starts both servers; false when a port cannot be bound.
  bool Start();
  void Stop();
  std::uint16_t Port() const;
  std::uint16_t RtspPort() const;

  // Offline closes both servers and every connection, as a recorder that
  // lost its network; online listens on the same ports again.
  bool SetOnline(bool online);
  bool Online() const;

  void SetFaults(const Faults& faults);
  Faults GetFaults() const;
  void SetClockOffset(std::int64_t seconds);
  DeviceConfig Config() const;

  // Requests that passed the WS-Security check.
  int AuthenticatedRequests() const;
  // Replays that got past PLAY, and connections closed by the drop fault.
  int ReplaysStarted() const;
  int ReplaysDropped() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace onvif_sim
