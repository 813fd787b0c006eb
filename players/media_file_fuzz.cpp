// Opens arbitrary bytes as the stream of a recording, the way the player
// libraries open a file, and decodes, seeks and converts what it holds: no
// input may crash, read out of bounds or allocate without bound. The runs
// start from small recordings in each container that is read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "platform/fuzz_support.h"
#include "players/media_file.h"
#include "players/player_api.h"
#include "players/testing/test_recording.h"

namespace {

constexpr int kMaxFrames = 30;

std::string StreamOf(const std::string& container) {
  const std::string path = platform::FuzzScratchFolder() + "/seed." + container;
  if (!players::testing::WriteRecording(
          path, players::testing::PlayCtrlMark(),
          {.width = 32, .height = 24, .frames = 4, .container = container})) {
    return {};
  }
  std::ifstream in(path, std::ios::binary);
  const std::string recording{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::remove(path.c_str());
  return recording.substr(players::kStreamHeaderBytes);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  av_log_set_level(AV_LOG_QUIET);
  std::vector<std::string> seeds;
  for (const char* container : {"mp4", "matroska", "mpegts"}) seeds.push_back(StreamOf(container));
  platform::AddSeedInputs(argc, argv, seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = platform::FuzzScratchFolder() + "/input.mp4";
  {
    std::string header = players::testing::PlayCtrlMark();
    header.resize(players::kStreamHeaderBytes, '\0');
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << header;
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  players::MediaFile file;
  if (!file.Open(path, players::kStreamHeaderBytes)) return 0;
  players::DecodedFrame frame;
  int frames = 0;
  while (frames < kMaxFrames && file.NextFrame(frame)) {
    if (frame.pixels.size() != static_cast<std::size_t>(frame.stride) * frame.height) {
      __builtin_trap();
    }
    ++frames;
  }
  file.SeekTo(file.DurationMs() / 2, frame);
  file.SeekTo(0, frame);
  return 0;
}
