#include "platform/debug_output.h"

#include <cstdio>
#include <mutex>

namespace platform {
namespace {

// Held while the capture runs, so a detached capture is never called again.
std::mutex& OutputMutex() {
  static std::mutex mutex;
  return mutex;
}

std::function<void(const std::string&)>& Capture() {
  static std::function<void(const std::string&)> capture;
  return capture;
}

}  // namespace

void OutputDebugString(std::string_view text) {
  std::string line(text);
  std::lock_guard lock(OutputMutex());
  std::fwrite(line.data(), 1, line.size(), stderr);
  if (line.empty() || line.back() != '\n') std::fputc('\n', stderr);
  std::fflush(stderr);
  if (Capture()) Capture()(line);
}

void SetDebugOutputCapture(std::function<void(const std::string&)> capture) {
  std::lock_guard lock(OutputMutex());
  Capture() = std::move(capture);
}

}  // namespace platform
