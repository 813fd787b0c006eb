// The control socket of a simulated recorder: a Unix stream socket taking
// one command a line, so a test switches faults and the clock of a running
// onvif-sim. Commands and replies are in README.md.
#pragma once

#include <memory>
#include <string>

#include "simulators/onvif_sim/device.h"

namespace onvif_sim {

// Applies one command line; returns the reply line ("ok", "error: ...", or
// the statistics).
std::string ApplyControlCommand(Device& device, const std::string& line);

class ControlServer {
 public:
  ControlServer(Device& device, std::string path);
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // Binds the socket (replacing a stale one at the path); false on failure.
  bool Start();
  void Stop();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace onvif_sim
