// onvif-sim --config FILE: runs the simulated ONVIF recorders of a
// configuration file until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "simulators/onvif_sim/config_file.h"
#include "simulators/onvif_sim/control.h"
#include "simulators/onvif_sim/device.h"
#include "simulators/onvif_sim/replay_server.h"

// For sanitizer builds: GLib keeps what it allocates as it loads, and
// fontconfig its font cache, until the process ends. The stack of such a
// block ends at g_malloc (GLib has no frame pointers), so that is the name
// to match.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the name the leak checker looks up
extern "C" const char* __lsan_default_suppressions() {
  return "leak:g_malloc\nleak:libfontconfig.so\n";
}

int main(int argc, char** argv) {
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc) path = argv[++i];
  }
  if (path == nullptr) {
    std::fprintf(stderr, "usage: %s --config FILE\n", argv[0]);
    return 2;
  }
  std::string error;
  const auto configs = onvif_sim::LoadConfigFile(path, error);
  if (!configs) {
    std::fprintf(stderr, "%s: %s\n", path, error.c_str());
    return 2;
  }

  // Block the stop signals before any thread starts, then wait for one.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::vector<std::unique_ptr<onvif_sim::Device>> devices;
  std::vector<std::unique_ptr<onvif_sim::ControlServer>> controls;
  for (const auto& config : *configs) {
    auto device = std::make_unique<onvif_sim::Device>(config);
    if (!device->Start()) {
      std::fprintf(stderr, "recorder [%s]: cannot listen on %s:%u / rtsp %u\n", config.name.c_str(),
                   config.address.c_str(), config.port, config.rtspPort);
      return 1;
    }
    if (!config.controlPath.empty()) {
      auto control = std::make_unique<onvif_sim::ControlServer>(*device, config.controlPath);
      if (!control->Start()) {
        std::fprintf(stderr, "recorder [%s]: cannot bind control socket %s\n", config.name.c_str(),
                     config.controlPath.c_str());
        return 1;
      }
      controls.push_back(std::move(control));
    }
    std::printf("recorder [%s] listening on %s:%u rtsp %u\n", config.name.c_str(),
                config.address.c_str(), device->Port(), device->RtspPort());
    devices.push_back(std::move(device));
  }
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stopSignals, &signal);
  controls.clear();
  devices.clear();
  onvif_sim::ReleaseMediaLibrary();
  return 0;
}
