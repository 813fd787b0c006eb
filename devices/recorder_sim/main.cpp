// recorder-sim --config FILE [--video-cache FOLDER]: runs the simulated
// recorders of a configuration file until SIGINT or SIGTERM; their encoded
// videos are kept in FOLDER too when given.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "devices/recorder_sim/config_file.h"
#include "devices/recorder_sim/recorder.h"
#include "devices/recorder_sim/video_recording.h"

int main(int argc, char** argv) {
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc) path = argv[++i];
    if (std::strcmp(argv[i], "--video-cache") == 0 && i + 1 < argc) {
      recorder_sim::SetVideoCacheFolder(argv[++i]);
    }
  }
  if (path == nullptr) {
    std::fprintf(stderr, "usage: %s --config FILE [--video-cache FOLDER]\n", argv[0]);
    return 2;
  }
  std::string error;
  const auto configs = recorder_sim::LoadConfigFile(path, error);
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

  std::vector<std::unique_ptr<recorder_sim::Recorder>> recorders;
  for (const auto& config : *configs) {
    auto recorder = std::make_unique<recorder_sim::Recorder>(config);
    if (!recorder->Start()) {
      std::fprintf(stderr, "recorder [%s]: cannot listen on %s:%u\n", config.name.c_str(),
                   config.address.c_str(), config.port);
      return 1;
    }
    std::printf("recorder [%s] listening on %s:%u\n", config.name.c_str(), config.address.c_str(),
                recorder->Port());
    recorders.push_back(std::move(recorder));
  }
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stopSignals, &signal);
  recorders.clear();
  return 0;
}
