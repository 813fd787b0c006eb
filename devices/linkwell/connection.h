// One TCP connection to a recorder: the login exchange, request and reply,
// and the playback streams whose data a receive thread hands on.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devices/linkwell/job_threads.h"
#include "devices/protocol/auth.h"
#include "devices/protocol/frame.h"
#include "devices/protocol/messages.h"
#include "devices/protocol/socket.h"
#include "platform/sync.h"

namespace linkwell {

struct Timing {
  int connectTimeoutMs = 5000;
  int replyTimeoutMs = 10000;
};

// What the client holds a recorder to in a login.
struct LoginPolicy {
  // The key this entry's recorder showed before; none on a first login.
  std::optional<protocol::RecorderKey> pinnedKey;
  // The most Argon2id work a recorder may ask of us; by default what our
  // own verifiers cost.
  protocol::PasswordCost maxCost = protocol::StoredCost();
};

// Called on the receive thread. From there, requests of this connection
// (Login, Search, Play) fail at once: their replies are read by that thread.
struct ConnectionEvents {
  std::function<void(int right)> right;
  std::function<void()> lost;  // the recorder went away after a login
  std::function<void(long handle, const std::uint8_t* data, std::size_t size)> data;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // Connects and starts the receive thread; null when the recorder cannot
  // be reached. A request left without its reply for replyTimeoutMs closes
  // the connection (reported as lost once logged in).
  static std::shared_ptr<Connection> Open(const std::string& host, std::uint16_t port,
                                          const Timing& timing, ConnectionEvents events);
  // The same over a socket connected already (a test's socket pair).
  static std::shared_ptr<Connection> Over(protocol::Socket socket, const Timing& timing,
                                          ConnectionEvents events);
  // The same past a login made before, with the keys it agreed: every frame
  // sealed both ways from the first, the connection's threads taken from
  // threads. For tests that replay a session many times, so that each run
  // spares the login's work and the starting of threads.
  static std::shared_ptr<Connection> Resume(protocol::Socket socket, const Timing& timing,
                                            ConnectionEvents events, protocol::Aead cipher,
                                            const protocol::SessionKeys& keys,
                                            std::uint16_t deviceType, JobThreads& threads);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The login exchange (see protocol/auth.h); true with the recorder's
  // channel names, and every frame after it sealed; otherwise *failure says
  // why (a LINKWELL_LOGIN_* value). *shownKey (when not null) gets the key
  // the recorder showed, once it answered.
  bool Login(std::uint16_t deviceType, const std::string& user, const std::string& password,
             const LoginPolicy& policy, protocol::LoginResult& result, int* failure,
             std::optional<protocol::RecorderKey>* shownKey);
  std::optional<protocol::SearchResult> Search(const protocol::SearchRequest& request);
  // Starts a playback under the given handle; false when refused, also when
  // the recorder claims more bytes than MaxPlaybackBytes.
  bool Play(const protocol::PlayRequest& request, long handle);
  static std::uint64_t MaxPlaybackBytes(std::int32_t startOffset, std::int32_t endOffset);
  // Forgets the stream; once this returns no data of it is being delivered
  // (unless called from the receive thread itself).
  void Stop(long handle);
  // Percent done 0..100; negative on an error; -1 for an unknown handle.
  int Percent(long handle);
  // Closes without the lost event and waits for the receive thread.
  void Close();

 private:
  struct Stream {
    long handle = 0;
    std::uint64_t total = 0;
    std::uint64_t delivered = 0;
    int status = 0;  // negative = error
    bool done = false;
  };
  struct Pending {
    protocol::MessageType expect;
    long playHandle = 0;
    bool ready = false;
    protocol::Frame reply;
  };

  Connection(protocol::Socket socket, const Timing& timing, ConnectionEvents events,
             JobThreads& threads);
  static void Start(const std::shared_ptr<Connection>& c);
  // Every frame read from now on is sealed with key, opened by the opener
  // thread.
  void SealReceiving(protocol::Aead cipher, const protocol::SessionKey& key);
  // The reader thread: reads frames for the receive thread (Run), data
  // frames up to kFramesAhead ahead of it, so that reading the next blocks
  // overlaps opening and handing on this one.
  void ReadFrames();
  // The opener thread: opens the sealed frames read, in their order, so
  // that neither reading nor handing on waits for the cipher.
  void OpenFrames();
  // Run has nothing more to hand on.
  bool NothingToHandle() const REQUIRES(queueMutex_);
  void Run();
  bool Dispatch(const protocol::Frame& frame);
  bool DeliverData(const protocol::Frame& frame);
  bool HandleStatus(const protocol::Frame& frame);
  bool HandleReply(const protocol::Frame& frame);
  // then: the cipher of every frame sent after this one.
  bool Send(std::vector<std::uint8_t> frame, std::unique_ptr<protocol::FrameCipher> then = nullptr);
  std::optional<protocol::Frame> Request(std::vector<std::uint8_t> frame,
                                         protocol::MessageType expect, long playHandle = 0,
                                         std::unique_ptr<protocol::FrameCipher> then = nullptr);
  // On the receive thread: the recorder's share and proof; false ends the
  // connection.
  bool FinishExchange(const protocol::Frame& frame);
  // After a request without its reply: timed out, or closed by the recorder.
  int MissingReplyReason();

  protocol::Socket socket_;
  // Used by the reader thread only, and by the receive thread while the
  // reader waits for the frame it handles.
  protocol::FrameReader reader_;
  static constexpr std::size_t kFramesAhead = 4;
  platform::Mutex queueMutex_;
  platform::ConditionVariable queueCv_;
  // Frames read, in order; the first opened_ of them are open (or were
  // never sealed), the one after them may be being opened.
  std::deque<protocol::Frame> queue_ GUARDED_BY(queueMutex_);
  std::size_t opened_ GUARDED_BY(queueMutex_) = 0;
  // The recorder's cipher, set with the login's keys; used by the opener
  // thread only.
  std::unique_ptr<protocol::FrameCipher> openCipher_ GUARDED_BY(queueMutex_);
  std::vector<protocol::Frame> spare_ GUARDED_BY(queueMutex_);
  bool handling_ GUARDED_BY(queueMutex_) = false;     // the receive thread handles a frame
  bool readerDone_ GUARDED_BY(queueMutex_) = false;   // no more frames come
  bool openFailed_ GUARDED_BY(queueMutex_) = false;   // a frame did not open
  bool stopReading_ GUARDED_BY(queueMutex_) = false;  // the receive thread ended
  Timing timing_;
  ConnectionEvents events_;
  JobThreads& threads_;
  std::unique_ptr<JobThreads::Job> thread_;  // Run's
  std::atomic<std::thread::id> receiver_{};
  std::atomic<bool> closing_{false};
  std::atomic<bool> authenticated_{false};
  std::uint16_t expectedType_ = 0;

  platform::Mutex sendMutex_;
  protocol::FrameWriter writer_;  // under sendMutex_
  platform::Mutex requestMutex_;  // one request at a time
  platform::Mutex replyMutex_;
  platform::ConditionVariable replyCv_;
  std::optional<Pending> pending_;
  bool ended_ = false;     // under replyMutex_
  int missingReason_ = 0;  // why the last reply is missing; under replyMutex_
  // The login under way, and what its exchange gave; under replyMutex_.
  std::unique_ptr<protocol::ClientExchange> exchange_;
  protocol::Aead cipher_ = protocol::Aead::ChaCha20Poly1305;
  std::optional<protocol::Digest> clientProof_;
  protocol::SessionKey sendKey_{};

  platform::Mutex streamsMutex_;
  std::map<std::uint32_t, Stream> streams_;
  // Held while data is handed on, so Stop can wait for a block in flight.
  platform::CriticalSection deliveryMutex_;
};

}  // namespace linkwell
