// recorder-sim --config FILE [--video-cache FOLDER] [--prepare]: runs the
// simulated recorders of a configuration file until SIGINT or SIGTERM; their
// encoded videos are kept in FOLDER too when given. --prepare encodes every
// video at once, in the background, so that no playback waits for its
// encoding.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "devices/recorder_sim/config_file.h"
#include "devices/recorder_sim/recorder.h"
#include "devices/recorder_sim/video_recording.h"

int main(int argc, char** argv) {
  const char* path = nullptr;
  bool prepare = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc) path = argv[++i];
    if (std::strcmp(argv[i], "--prepare") == 0) prepare = true;
    if (std::strcmp(argv[i], "--video-cache") == 0 && i + 1 < argc) {
      recorder_sim::SetVideoCacheFolder(argv[++i]);
    }
  }
  if (path == nullptr) {
    std::fprintf(stderr, "usage: %s --config FILE [--video-cache FOLDER] [--prepare]\n", argv[0]);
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
  // A playback of a video being prepared waits for that one encoding.
  std::atomic<bool> stopping{false};
  std::thread preparing;
  if (prepare) {
    preparing = std::thread([&configs, &stopping] {
      for (const auto& config : *configs) {
        for (const auto& channel : config.channels) {
          for (const auto& file : channel.files) {
            if (stopping) return;
            if (file.content.video) recorder_sim::EncodedVideoFor(*file.content.video);
          }
        }
      }
    });
  }
  int signal = 0;
  sigwait(&stopSignals, &signal);
  stopping = true;
  recorders.clear();
  // After the video being encoded.
  if (preparing.joinable()) preparing.join();
  return 0;
}
