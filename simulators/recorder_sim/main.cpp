// recorder-sim --config FILE [--video-cache FOLDER] [--prepare]: runs the
// simulated recorders of a configuration file until SIGINT or SIGTERM; their
// encoded videos are kept in FOLDER too when given. --prepare encodes every
// video at once, in the background, so that no playback waits for its
// encoding.
// recorder-sim --hash-password USER: reads a password from the standard
// input (its first line) and writes the "verifier = ..." line that lets the
// recorder check it without keeping it.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devices/protocol/auth.h"
#include "platform/version.h"
#include "simulators/recorder_sim/config_file.h"
#include "simulators/recorder_sim/recorder.h"

namespace {

constexpr const char* kHelp =
    "Usage: recorder-sim --config FILE [--video-cache FOLDER] [--prepare]\n"
    "       recorder-sim --hash-password USER < password\n"
    "Serve simulated recorders on loopback for tests and demonstrations: each\n"
    "section of FILE is one recorder with its port, credentials, channels and\n"
    "recordings (see the simulator's README). Runs until SIGINT or SIGTERM.\n"
    "\n"
    "  --config FILE         the recorders to serve\n"
    "  --video-cache FOLDER  keep the encoded videos there too, for later runs\n"
    "  --prepare             encode every video at start, in the background\n"
    "  --hash-password USER  read a password on standard input and print the\n"
    "                        verifier line that a recorder section stores\n"
    "  --help                print this help and exit\n"
    "  --version             print the version and exit\n"
    "\n"
    "Exit status: 0 after a stop signal, 1 when a port cannot be opened, 2 for a\n"
    "wrong command line or configuration.\n";

}  // namespace

namespace {

int HashPassword(const char* user) {
  std::string password;
  if (!std::getline(std::cin, password)) {
    std::fprintf(stderr, "recorder-sim: no password on the standard input\n");
    return 2;
  }
  if (!password.empty() && password.back() == '\r') password.pop_back();
  const auto verifier = protocol::MakeVerifier(user, password, protocol::StoredCost());
  std::fill(password.begin(), password.end(), '\0');
  if (!verifier) {
    std::fprintf(stderr, "recorder-sim: cannot hash the password\n");
    return 1;
  }
  std::printf("verifier = %s\n", protocol::VerifierText(*verifier).c_str());
  return 0;
}

}  // namespace
#include "simulators/recorder_sim/video_recording.h"

int main(int argc, char** argv) {
  const char* path = nullptr;
  bool prepare = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("recorder-sim (Recolta) %s\n", RECOLTA_VERSION);
      return 0;
    }
    if (std::strcmp(argv[i], "--hash-password") == 0 && i + 1 < argc) {
      return HashPassword(argv[i + 1]);
    }
    if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc) {
      path = argv[++i];
    } else if (std::strcmp(argv[i], "--prepare") == 0) {
      prepare = true;
    } else if (std::strcmp(argv[i], "--video-cache") == 0 && i + 1 < argc) {
      recorder_sim::SetVideoCacheFolder(argv[++i]);
    } else {
      std::fprintf(stderr, "recorder-sim: unexpected argument %s\n", argv[i]);
      return 2;
    }
  }
  if (path == nullptr) {
    std::fprintf(stderr, "Usage: recorder-sim --config FILE (see recorder-sim --help)\n");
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
    // What a client pins on its first login, to be compared by hand.
    std::printf("recorder [%s] key %s\n", config.name.c_str(),
                protocol::KeyText(recorder->Key()).c_str());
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
