// The listening side of the tests' servers: a port on loopback whose
// connections are each served on a thread of their own. Stop shuts every
// connection down, joins its thread and closes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "platform/sync.h"

namespace onvif::testing {

class LoopbackListener {
 public:
  // Binds a free port; nothing is accepted before Start.
  LoopbackListener();
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // Accepts connections, calling serve(fd) on a thread each.
  void Start(std::function<void(int fd)> serve);
  // Waits for the connections' threads; safe to call twice.
  void Stop();

  std::uint16_t port() const { return port_; }
  // True once Stop began: serving loops end then.
  bool stopping() const { return stopping_; }

 private:
  void Accept();

  std::function<void(int fd)> serve_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  platform::Mutex mutex_;
  std::vector<int> clients_ GUARDED_BY(mutex_);
  std::vector<std::thread> threads_ GUARDED_BY(mutex_);
  std::thread acceptor_;
};

}  // namespace onvif::testing
