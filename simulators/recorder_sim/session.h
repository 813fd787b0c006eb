// One client connection of a simulated recorder: the login exchange, the
// searches and the playback streams, each stream on a thread of its own.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "devices/protocol/frame.h"
#include "devices/protocol/frame_sender.h"
#include "devices/protocol/messages.h"
#include "devices/protocol/socket.h"
#include "platform/sync.h"
#include "simulators/recorder_sim/recorder.h"

namespace recorder_sim {

// What a session needs of its recorder; implemented by Recorder::State.
class SessionHost {
 public:
  virtual ~SessionHost() = default;
  virtual RecorderConfig ConfigSnapshot() const = 0;
  virtual Faults CurrentFaults() const = 0;
  virtual std::uint64_t CurrentRate() const = 0;
  virtual int CurrentRight() const = 0;
  virtual void CountLogin() = 0;
  virtual void CountDataBytes(std::uint64_t n) = 0;
  // A playback of the user begins: false when the user has all it may.
  virtual bool BeginPlayback() = 0;
  virtual void EndPlayback() = 0;
  // The recorder's key, and the secret of the stand-in verifiers of unknown
  // users.
  virtual const protocol::RecorderIdentity& Identity() const = 0;
};

class Session {
 public:
  Session(SessionHost* host, protocol::Socket socket);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void Start();
  // Wakes the session's threads; Join then waits for them.
  void Shutdown();
  void Join();
  bool Finished() const { return finished_; }

 private:
  struct Stream {
    std::uint32_t id = 0;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};
    // The user's playback is given back once: at its last status, at a
    // stop (before the next request is read) or when the stream goes.
    std::atomic<bool> released{false};
    platform::Mutex mutex;
    platform::ConditionVariable cv;
    // Under the mutex, so a stream about to wait cannot miss it.
    void RequestStop() {
      {
        platform::LockGuard lock(mutex);
        stop = true;
      }
      cv.NotifyAll();
    }
  };
  enum class Phase { WaitHello, WaitShare, WaitConfirm, Ready };

  void Run();
  bool Handle(const protocol::Frame& frame);
  bool HandleHello(const protocol::Frame& frame);
  bool HandleShare(const protocol::Share& share);
  bool HandleConfirm(const protocol::Confirm& confirm);
  bool HandleSearch(const protocol::SearchRequest& request);
  bool HandlePlay(const protocol::PlayRequest& request);
  void RunStream(Stream* stream, const RecordFile& file, PlaybackPiece piece);
  bool Send(std::vector<std::uint8_t> frame);
  // A data frame of the size bytes at data, which have room for the
  // stream id in front of them; on its way when this returns (see
  // FrameSender::SendPayload).
  bool SendData(std::uint32_t stream, std::uint8_t* data, std::size_t size);
  void StopStreams(bool all);
  void Release(Stream* stream);

  SessionHost* host_;
  protocol::Socket socket_;
  std::thread thread_;
  std::atomic<bool> finished_{false};
  protocol::FrameSender writer_;

  protocol::FrameReader reader_;  // the session thread's
  Phase phase_ = Phase::WaitHello;
  protocol::Hello hello_;
  protocol::Aead cipher_ = protocol::Aead::ChaCha20Poly1305;
  std::unique_ptr<protocol::RecorderExchange> exchange_;
  std::map<std::uint16_t, std::vector<RecordFile>> lastSearch_;

  platform::Mutex streamsMutex_;
  std::map<std::uint32_t, std::unique_ptr<Stream>> streams_;
  std::uint32_t nextStream_ = 1;
};

}  // namespace recorder_sim
