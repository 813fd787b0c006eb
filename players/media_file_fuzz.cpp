// Opens arbitrary bytes as the stream of a recording, the way the player
// libraries open a file, and decodes, seeks and converts what it holds: no
// input may crash, read or write out of bounds or allocate without bound.
// The runs start from small recordings in each container that is read.
#include <algorithm>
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
constexpr std::size_t kTail = 256;
constexpr std::uint8_t kUntouched = 0xAB;
constexpr std::size_t kFirstRoom = std::size_t{256} << 10;

// The next frame, trapping when its conversion wrote past its pixels.
// FFmpeg is not instrumented, so ASan sees no such write where it happens,
// only the heap block after the pixels found broken later: the bytes of
// the vector's spare capacity after them stand for that block here.
bool NextFrameWithinPixels(players::MediaFile& file, players::DecodedFrame& frame) {
  std::vector<std::uint8_t>& pixels = frame.pixels;
  pixels.reserve(pixels.size() + kTail);
  pixels.assign(pixels.capacity(), kUntouched);
  pixels.clear();
  const bool got = file.NextFrame(frame);
  if (pixels.capacity() >= pixels.size() + kTail &&
      !std::all_of(pixels.data() + pixels.size(), pixels.data() + pixels.size() + kTail,
                   [](std::uint8_t b) { return b == kUntouched; })) {
    __builtin_trap();
  }
  return got;
}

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
  // Room for a small picture and its tail, so that the first frame is
  // checked too.
  frame.pixels.reserve(kFirstRoom);
  int frames = 0;
  while (frames < kMaxFrames && NextFrameWithinPixels(file, frame)) {
    if (frame.pixels.size() != static_cast<std::size_t>(frame.stride) * frame.height ||
        frame.stride < frame.width * 4) {
      __builtin_trap();
    }
    ++frames;
  }
  // A seek converts several frames, whose sizes may differ: the bytes after
  // the last one need not be untouched.
  file.SeekTo(file.DurationMs() / 2, frame);
  file.SeekTo(0, frame);
  return 0;
}
