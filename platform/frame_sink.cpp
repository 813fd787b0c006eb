#include "platform/frame_sink.h"

#include <map>
#include <mutex>

namespace platform {
namespace {

std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<HWND, FrameSink*>& Registry() {
  static std::map<HWND, FrameSink*> sinks;
  return sinks;
}

}  // namespace

void RegisterFrameSink(HWND hwnd, FrameSink* sink) {
  std::lock_guard lock(RegistryMutex());
  Registry()[hwnd] = sink;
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
