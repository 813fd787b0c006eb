/*
 * Drives a player library through its function table on one fixed port and window, and proves
 * drawing by counting the frames that reach a sink registered for that window. The sink is in
 * place before playing starts, so the first frame cannot be missed. Once the file is open, each
 * way out passes through one closing step that stops, closes and unregisters. Waits are polled and
 * limited in time, so a library that hangs between calls gives a failure with a reason.
 */
#include "e2e/piece_playback.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/frame_sink.h"
#include "platform/paths.h"
#include "player/format_mark.h"

namespace e2e {
namespace {

constexpr long kPort = 1;
constexpr platform::HWND kWindow = 0x5eed;
constexpr auto kFrameWait = std::chrono::seconds(10);

// Frames without a width or height are not counted, so an empty picture does not pass as a drawn
// one.
class CountingSink : public platform::FrameSink {
 public:
  void DrawFrame(const platform::VideoFrame& frame) override {
    if (frame.width > 0 && frame.height > 0) ++frames_;
  }
  int Frames() const { return frames_; }

 private:
  // Atomic because the drawing may happen on a thread of the library while the waiting loop reads
  // the count.
  std::atomic<int> frames_{0};
};

// Waits until done() holds; false when it does not within the wait.
template <class Done>
bool WaitFor(Done done) {
  const auto until = std::chrono::steady_clock::now() + kFrameWait;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

PieceResult Fail(std::string why) {
  PieceResult r;
  r.why = std::move(why);
  return r;
}

}  // namespace

PieceResult PlayFirstAndLastFrame(const player::CPlayerLibraries& libraries,
                                  const std::string& path) {
  std::vector<std::uint8_t> head(player::kFormatMarkBytes);
  std::ifstream in(platform::MapPath(path), std::ios::binary);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  const player::PlayerKind kind =
      player::DetectFormatMark(head.data(), static_cast<std::size_t>(in.gcount()));
  if (kind == player::PlayerKind::None) return Fail("no format mark");
  const player::PlayerFunctions* f = libraries.Table(kind);
  if (f == nullptr) return Fail(std::string(player::PlayerLibraryFile(kind)) + " is missing");
  // The whole set is tested up front, so the calls below need no null checks of their own.
  if (!f->openFile || !f->play || !f->pause || !f->oneByOne || !f->setPlayedTimeEx ||
      !f->getPlayedTimeEx || !f->getPlayPos || !f->getFileTime || !f->stop || !f->closeFile) {
    return Fail(std::string(player::PlayerLibraryFile(kind)) + " lacks a function");
  }
  if (!f->openFile(kPort, path.c_str())) return Fail("the library refuses the file");

  CountingSink sink;
  platform::RegisterFrameSink(kWindow, &sink);
  PieceResult result;
  result.seconds = f->getFileTime(kPort);
  // Has to run before sink leaves scope, because the registry holds its address. An empty reason
  // means success.
  const auto finish = [&](std::string why) {
    f->stop(kPort);
    f->closeFile(kPort);
    platform::UnregisterFrameSink(kWindow);
    result.why = std::move(why);
    result.plays = result.why.empty();
    return result;
  };
  if (result.seconds == 0) return finish("no length");
  // The first frame is drawn as soon as playing starts; then hold still.
  f->play(kPort, kWindow);
  if (!WaitFor([&] { return sink.Frames() > 0; })) return finish("no first frame");
  f->pause(kPort, 1);
  if (f->getPlayedTimeEx(kPort) >= 1000) return finish("the first frame is not at the start");
  // The last frame: from two seconds before the end, frame by frame.
  const unsigned lengthMs = result.seconds * 1000;
  // A piece of 5 s is entered at 3000 ms; one of 2 s or less is stepped from its start.
  const unsigned nearEnd = lengthMs > 2000 ? lengthMs - 2000 : 0;
  // Read before the seek, so that a frame drawn during the call itself already counts as new.
  int drawn = sink.Frames();
  f->setPlayedTimeEx(kPort, nearEnd);
  if (!WaitFor([&] { return sink.Frames() > drawn; })) return finish("no frame near the end");
  unsigned lastMs = f->getPlayedTimeEx(kPort);
  // 64 steps cover the last two seconds at up to 32 frames per second.
  for (int step = 0; step < 64 && f->getPlayPos(kPort) < 1.0f; ++step) {
    drawn = sink.Frames();
    f->oneByOne(kPort);
    // A step at the end may draw nothing, so reaching the end position also finishes the wait.
    if (!WaitFor([&] { return sink.Frames() > drawn || f->getPlayPos(kPort) >= 1.0f; })) {
      return finish("stepping stalls");
    }
    if (sink.Frames() > drawn) lastMs = f->getPlayedTimeEx(kPort);
  }
  if (f->getPlayPos(kPort) < 1.0f) return finish("the end is not reached");
  // For a piece of 5000 ms the last drawn frame has to be at 3500 ms or later.
  if (lastMs + 1500 < lengthMs) return finish("the last frame is drawn too early");
  return finish("");
}

}  // namespace e2e
