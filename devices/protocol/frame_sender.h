// Sends frames on a socket from a thread of its own, so that sealing the
// next frame, on the caller's thread, overlaps sending this one instead of
// adding to it. Frames go out in the order they were sealed. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "devices/protocol/frame.h"
#include "devices/protocol/frame_cipher.h"
#include "platform/sync.h"

namespace protocol {

class FrameSender {
 public:
  explicit FrameSender(int fd);
  // Frames not sent yet are dropped: shut the socket down first if the
  // thread may be blocked sending.
  ~FrameSender();
  FrameSender(const FrameSender&) = delete;
  FrameSender& operator=(const FrameSender&) = delete;

  // A whole frame as the Encode functions make it; returns once it went
  // out. False once a send failed: the connection is to be closed.
  bool Send(std::vector<std::uint8_t> frame);
  // A frame whose payload the caller built in place, sealed where it lies.
  // Returns once every frame before it went out, this one still on its way:
  // the caller leaves the payload alone until its next call here returns.
  bool SendPayload(MessageType type, std::uint8_t* payload, std::size_t size);
  // Returns once every frame given so far went out; false as Send.
  bool Flush();
  // Every frame from now on is sealed.
  void SetCipher(std::unique_ptr<FrameCipher> cipher);

 private:
  struct Queued {
    Envelope envelope;
    std::uint8_t* payload = nullptr;
    std::size_t size = 0;
    std::vector<std::uint8_t> owned;  // what payload points into, for Send
  };
  // The count of frames given so far once it is queued.
  bool Queue(MessageType type, Queued frame, std::uint64_t& count);
  bool WaitSent(std::uint64_t count);
  void Run();

  const int fd_;
  // Seals and queues in one order.
  platform::Mutex sealMutex_;
  std::unique_ptr<FrameCipher> cipher_ GUARDED_BY(sealMutex_);
  platform::Mutex mutex_;
  platform::ConditionVariable cv_;
  std::deque<Queued> queue_ GUARDED_BY(mutex_);  // its front on its way
  std::uint64_t queued_ GUARDED_BY(mutex_) = 0;  // frames ever queued
  std::uint64_t sent_ GUARDED_BY(mutex_) = 0;
  bool failed_ GUARDED_BY(mutex_) = false;
  bool stop_ GUARDED_BY(mutex_) = false;
  std::thread thread_;
};

}  // namespace protocol
