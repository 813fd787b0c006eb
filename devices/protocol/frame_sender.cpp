/*
 * Queues sealed frames for one thread that writes them to the socket. Callers seal in Queue, under
 * sealMutex_, and then wait on the counters queued_ and sent_, which Run advances under mutex_. A
 * failed send sets failed_ for good, ends the thread and makes every wait return false.
 */
#include "devices/protocol/frame_sender.h"

#include <sys/uio.h>

#include <utility>

#include "devices/protocol/socket.h"

namespace protocol {

// The thread may run at once; thread_ is declared last so that all it uses is initialized before
// it starts.
FrameSender::FrameSender(int fd) : fd_(fd), thread_([this] { Run(); }) {}

FrameSender::~FrameSender() {
  {
    platform::LockGuard lock(mutex_);
    stop_ = true;
  }
  cv_.NotifyAll();
  thread_.join();
}

// Frames already queued stay as they were wrapped; only later calls to Queue see the new cipher.
void FrameSender::SetCipher(std::unique_ptr<FrameCipher> cipher) {
  platform::LockGuard lock(sealMutex_);
  cipher_ = std::move(cipher);
}

bool FrameSender::Queue(MessageType type, Queued frame, std::uint64_t& count) {
  // Held from sealing to queueing, since the receiver opens frames only in the order sealed.
  // mutex_ is free during Wrap, so Run can go on sending.
  platform::LockGuard seal(sealMutex_);
  {
    // No use sealing what will not be sent.
    platform::LockGuard lock(mutex_);
    if (failed_) return false;
  }
  if (!Wrap(cipher_.get(), type, frame.payload, frame.size, frame.envelope)) return false;
  platform::LockGuard lock(mutex_);
  queue_.push_back(std::move(frame));
  count = ++queued_;
  cv_.NotifyAll();
  return true;
}

bool FrameSender::WaitSent(std::uint64_t count) {
  platform::UniqueLock lock(mutex_);
  cv_.Wait(lock, [&]() REQUIRES(mutex_) { return failed_ || sent_ >= count; });
  return !failed_;
}

bool FrameSender::Send(std::vector<std::uint8_t> frame) {
  if (frame.size() < kFrameHeaderSize) return false;
  const auto type = static_cast<MessageType>(frame[4]);
  Queued queued;
  queued.payload = frame.data() + kFrameHeaderSize;
  queued.size = frame.size() - kFrameHeaderSize;
  queued.owned = std::move(frame);  // the bytes stay where they are
  std::uint64_t count = 0;
  return Queue(type, std::move(queued), count) && WaitSent(count);
}

bool FrameSender::SendPayload(MessageType type, std::uint8_t* payload, std::size_t size) {
  Queued queued;
  queued.payload = payload;
  queued.size = size;
  std::uint64_t count = 0;
  // Waits for the frames before this one: the fourth gets count 4 and waits until sent_ is 3.
  return Queue(type, std::move(queued), count) && WaitSent(count - 1);
}

bool FrameSender::Flush() {
  std::uint64_t count;
  {
    platform::LockGuard lock(mutex_);
    count = queued_;
  }
  return WaitSent(count);
}

void FrameSender::Run() {
  platform::UniqueLock lock(mutex_);
  for (;;) {
    cv_.Wait(lock, [this]() REQUIRES(mutex_) { return stop_ || !queue_.empty(); });
    // Tested before the queue, so stopping drops what is still waiting.
    if (stop_) return;
    // Only this thread takes frames off the queue; the front stays put
    // while others are queued behind it.
    Queued& frame = queue_.front();
    lock.Unlock();
    iovec parts[] = {{frame.envelope.header, sizeof frame.envelope.header},
                     {frame.payload, frame.size},
                     {frame.envelope.tag, frame.envelope.tagSize}};
    const bool ok = SendAllParts(fd_, parts, 3);
    lock.Lock();
    if (!ok) {
      failed_ = true;
      queue_.clear();
      cv_.NotifyAll();
      return;
    }
    queue_.pop_front();
    ++sent_;
    cv_.NotifyAll();
  }
}

}  // namespace protocol
