#include "platform/frame_sink.h"

#include <map>
#include <mutex>

namespace platform {
namespace {

// Never destroyed: a player thread may still draw while the process exits.
std::mutex& RegistryMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::map<HWND, FrameSink*>& Registry() {
  static auto* sinks = new std::map<HWND, FrameSink*>;
  return *sinks;
}

}  // namespace

void RegisterFrameSink(HWND hwnd, FrameSink* sink) {
  std::lock_guard lock(RegistryMutex());
  if (sink == nullptr) {
    Registry().erase(hwnd);  // no sink: frames for the window are refused
  } else {
    Registry()[hwnd] = sink;
  }
}

void UnregisterFrameSink(HWND hwnd) {
  std::lock_guard lock(RegistryMutex());
  Registry().erase(hwnd);
}

bool DrawFrame(HWND hwnd, const VideoFrame& frame) {
  std::lock_guard lock(RegistryMutex());
  auto it = Registry().find(hwnd);
  if (it == Registry().end()) return false;
  it->second->DrawFrame(frame);
  return true;
}

}  // namespace platform
