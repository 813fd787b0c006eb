// A small thread holder whose body is a virtual operation: one thread at a
// time, a stop request polled by the body, Stop joining without limit.
#pragma once

#include <atomic>
#include <thread>

#include "platform/sync.h"

namespace config_ui {

class NVRThread {
 public:
  NVRThread();
  NVRThread(const NVRThread&) = delete;
  NVRThread& operator=(const NVRThread&) = delete;

  // Nothing when a thread exists. Otherwise clears the stop request, sets
  // the running flag and starts the thread; when the thread cannot be
  // created the running flag is cleared again and false returned.
  virtual bool Start();
  // Requests a stop and waits for the thread to end.
  virtual void Stop();
  virtual void RequestStop();
  virtual bool IsStopRequested() const;
  // The owner must Stop before it is destroyed: Run is its operation.
  virtual ~NVRThread();

  bool IsRunning() const { return running_.load(); }

 protected:
  virtual void Run() = 0;
  // Starts the thread running Entry(); false when it cannot be created.
  virtual bool CreateThread();

 private:
  void Entry();
  // Waits for the thread to end, without limit.
  void Join();

  std::atomic<bool> stopRequested_{false};
  std::thread thread_;
  platform::Event exit_{false, false};
  std::atomic<bool> running_{false};
};

}  // namespace config_ui
