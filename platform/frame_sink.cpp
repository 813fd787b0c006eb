#include "platform/frame_sink.h"

#include <map>

#include "platform/sync.h"

namespace platform {
namespace {

// Never destroyed: a player thread may still draw while the process exits.
Mutex& RegistryMutex() {
  static auto* mutex = new Mutex;
  return *mutex;
}

std::map<HWND, FrameSink*>& Registry() REQUIRES(RegistryMutex()) {
  static auto* sinks = new std::map<HWND, FrameSink*>;
  return *sinks;
}

}  // namespace

void RegisterFrameSink(HWND hwnd, FrameSink* sink) {
  LockGuard lock(RegistryMutex());
  if (sink == nullptr) {
    Registry().erase(hwnd);  // no sink: frames for the window are refused
  } else {
    Registry()[hwnd] = sink;
  }
}

void UnregisterFrameSink(HWND hwnd) {
  LockGuard lock(RegistryMutex());
  Registry().erase(hwnd);
}

bool DrawFrame(HWND hwnd, const VideoFrame& frame) {
  LockGuard lock(RegistryMutex());
  auto it = Registry().find(hwnd);
  if (it == Registry().end()) return false;
  it->second->DrawFrame(frame);
  return true;
}

}  // namespace platform
