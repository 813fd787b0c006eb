#include "config_ui/nvr_thread.h"

#include <system_error>

#include "persistence/debug_trace.h"
#include "platform/files.h"

namespace config_ui {

NVRThread::NVRThread() = default;

NVRThread::~NVRThread() {
  // Only this class is left of the object: no virtual calls from here.
  stopRequested_ = true;
  Join();
}

bool NVRThread::Start() {
  if (thread_.joinable()) return true;
  stopRequested_ = false;
  running_ = true;
  if (!CreateThread()) {
    // Leaving the flag set would show "Stop" for a query that never runs.
    running_ = false;
    return false;
  }
  return true;
}

bool NVRThread::CreateThread() {
  try {
    thread_ = std::thread(&NVRThread::Entry, this);
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void NVRThread::Stop() {
  RequestStop();
  Join();
}

void NVRThread::Join() {
  if (!thread_.joinable()) return;
  exit_.Wait(platform::INFINITE);
  thread_.join();
}

void NVRThread::RequestStop() {
  stopRequested_ = true;
}

bool NVRThread::IsStopRequested() const {
  return stopRequested_.load();
}

void NVRThread::Entry() {
  try {
    Run();
  } catch (...) {
    persistence::TraceNvrThreadFailure(platform::GetLastError());
  }
  running_ = false;
  exit_.Set();
}

}  // namespace config_ui
