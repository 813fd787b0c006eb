#include "platform/debug_output.h"

#include <cstdio>

#include "platform/sync.h"

namespace platform {
namespace {

// Never destroyed: objects with static storage say goodbye here at exit.
// Held while the capture runs, so a detached capture is never called again.
Mutex& OutputMutex() {
  static auto* mutex = new Mutex;
  return *mutex;
}

std::function<void(const std::string&)>& Capture() REQUIRES(OutputMutex()) {
  static auto* capture = new std::function<void(const std::string&)>;
  return *capture;
}

}  // namespace

// As on Windows, the text goes out exactly as given: callers that send a line
// in pieces end it themselves.
void OutputDebugString(std::string_view text) {
  std::string piece(text);
  LockGuard lock(OutputMutex());
  std::fwrite(piece.data(), 1, piece.size(), stderr);
  std::fflush(stderr);
  if (Capture()) Capture()(piece);
}

void SetDebugOutputCapture(std::function<void(const std::string&)> capture) {
  LockGuard lock(OutputMutex());
  Capture() = std::move(capture);
}

}  // namespace platform
