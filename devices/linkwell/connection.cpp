#include "devices/linkwell/connection.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "devices/linkwell/linkwell_api.h"
#include "devices/protocol/auth.h"

namespace linkwell {

using protocol::MessageType;

std::shared_ptr<Connection> Connection::Open(const std::string& host, std::uint16_t port,
                                             const Timing& timing, ConnectionEvents events) {
  protocol::Socket socket = protocol::ConnectTcp(host, port, timing.connectTimeoutMs);
  if (!socket.Valid()) return nullptr;
  return Over(std::move(socket), timing, std::move(events));
}

std::shared_ptr<Connection> Connection::Over(protocol::Socket socket, const Timing& timing,
                                             ConnectionEvents events) {
  std::shared_ptr<Connection> c(
      new Connection(std::move(socket), timing, std::move(events), JobThreads::Own()));
  Start(c);
  return c;
}

std::shared_ptr<Connection> Connection::Resume(protocol::Socket socket, const Timing& timing,
                                               ConnectionEvents events, protocol::Aead cipher,
                                               const protocol::SessionKeys& keys,
                                               std::uint16_t deviceType, JobThreads& threads) {
  std::shared_ptr<Connection> c(
      new Connection(std::move(socket), timing, std::move(events), threads));
  c->SealReceiving(cipher, keys.recorderToClient);
  {
    platform::LockGuard lock(c->sendMutex_);
    c->writer_.SetCipher(std::make_unique<protocol::FrameCipher>(cipher, keys.clientToRecorder));
  }
  c->expectedType_ = deviceType;
  c->authenticated_ = true;
  Start(c);
  return c;
}

void Connection::Start(const std::shared_ptr<Connection>& c) {
  // The thread keeps the connection alive until it ends, so a Close from a
  // callback on that thread cannot destroy it under its feet.
  c->thread_ = c->threads_.Start([self = c] { self->Run(); });
}

void Connection::SealReceiving(protocol::Aead cipher, const protocol::SessionKey& key) {
  reader_.ExpectSealed();
  platform::LockGuard lock(queueMutex_);
  openCipher_ = std::make_unique<protocol::FrameCipher>(cipher, key);
}

Connection::Connection(protocol::Socket socket, const Timing& timing, ConnectionEvents events,
                       JobThreads& threads)
    : socket_(std::move(socket)),
      reader_(socket_.Fd()),
      timing_(timing),
      events_(std::move(events)),
      threads_(threads),
      writer_(socket_.Fd()) {}

Connection::~Connection() {
  closing_ = true;
  socket_.Shutdown();
  // On Run's own thread the job is left to end by itself.
  if (thread_ && !thread_->RunsHere()) thread_->Join();
}

void Connection::Close() {
  closing_ = true;
  socket_.Shutdown();
  if (thread_ && !thread_->RunsHere()) thread_->Join();
}

bool Connection::Send(std::vector<std::uint8_t> frame,
                      std::unique_ptr<protocol::FrameCipher> then) {
  platform::LockGuard lock(sendMutex_);
  const bool sent = writer_.Send(std::move(frame));
  if (then) writer_.SetCipher(std::move(then));
  return sent;
}

void Connection::ReadFrames() {
  protocol::Frame frame;
  platform::UniqueLock lock(queueMutex_);
  for (;;) {
    if (!spare_.empty()) {
      frame = std::move(spare_.back());
      spare_.pop_back();
    }
    lock.Unlock();
    const bool read = reader_.Next(frame);
    lock.Lock();
    if (!read) break;
    queueCv_.Wait(lock, [this]() REQUIRES(queueMutex_) {
      return stopReading_ || queue_.size() < kFramesAhead;
    });
    if (stopReading_) break;
    const bool data = frame.type == MessageType::Data;
    queue_.push_back(std::move(frame));
    queueCv_.NotifyAll();
    // Any other frame may change how the next one is read (the login's
    // keys): it is handled before the next read.
    if (!data) {
      queueCv_.Wait(lock, [this]() REQUIRES(queueMutex_) {
        return stopReading_ || (queue_.empty() && !handling_);
      });
      if (stopReading_) break;
    }
  }
  readerDone_ = true;
  queueCv_.NotifyAll();
}

void Connection::OpenFrames() {
  platform::UniqueLock lock(queueMutex_);
  for (;;) {
    queueCv_.Wait(
        lock, [this]() REQUIRES(queueMutex_) { return stopReading_ || opened_ < queue_.size(); });
    if (stopReading_) return;
    // Frames after it are only added, and Run takes only opened ones: the
    // frame stays where it is.
    protocol::Frame& frame = queue_[opened_];
    protocol::FrameCipher* cipher = openCipher_.get();
    bool ok = true;
    if (frame.sealed) {
      lock.Unlock();
      ok = cipher != nullptr && protocol::OpenFrame(*cipher, frame);
      lock.Lock();
    }
    if (!ok) {
      openFailed_ = true;
      queueCv_.NotifyAll();
      return;
    }
    ++opened_;
    queueCv_.NotifyAll();
  }
}

bool Connection::NothingToHandle() const {
  return opened_ == 0 && (openFailed_ || (readerDone_ && queue_.empty()));
}

void Connection::Run() {
  receiver_ = std::this_thread::get_id();
  const auto reader = threads_.Start([this] { ReadFrames(); });
  const auto opener = threads_.Start([this] { OpenFrames(); });
  for (;;) {
    protocol::Frame frame;
    {
      platform::UniqueLock lock(queueMutex_);
      queueCv_.Wait(lock,
                    [this]() REQUIRES(queueMutex_) { return opened_ > 0 || NothingToHandle(); });
      if (opened_ == 0) break;
      frame = std::move(queue_.front());
      queue_.pop_front();
      --opened_;
      handling_ = true;
      queueCv_.NotifyAll();
    }
    const bool ok = Dispatch(frame);
    {
      platform::LockGuard lock(queueMutex_);
      handling_ = false;
      // Payloads keep their capacity from frame to frame.
      if (spare_.size() <= kFramesAhead) spare_.push_back(std::move(frame));
      queueCv_.NotifyAll();
    }
    if (!ok) break;
  }
  {
    platform::LockGuard lock(queueMutex_);
    stopReading_ = true;
    queueCv_.NotifyAll();
  }
  socket_.Shutdown();
  reader->Join();
  opener->Join();
  {
    platform::LockGuard lock(streamsMutex_);
    for (auto& [id, s] : streams_) {
      if (!s.done) s.status = -1;
    }
  }
  {
    platform::LockGuard lock(replyMutex_);
    ended_ = true;
  }
  replyCv_.NotifyAll();
  if (!closing_ && authenticated_ && events_.lost) events_.lost();
  // Drop the callbacks (and what they hold) on this thread.
  events_ = ConnectionEvents();
}

bool Connection::Dispatch(const protocol::Frame& frame) {
  switch (frame.type) {
    case MessageType::Data:
      return DeliverData(frame);
    case MessageType::Status:
      return HandleStatus(frame);
    case MessageType::Right: {
      protocol::RightNotice notice;
      if (!protocol::Parse(frame.payload, notice) || !authenticated_) return false;
      if (events_.right) events_.right(notice.right);
      return true;
    }
    case MessageType::HelloReply:
    case MessageType::ShareReply:
    case MessageType::LoginResult:
    case MessageType::SearchResult:
    case MessageType::PlayResult:
      return HandleReply(frame);
    default:  // a message only recorders receive
      return false;
  }
}

bool Connection::DeliverData(const protocol::Frame& frame) {
  std::uint32_t id;
  const std::uint8_t* data;
  std::size_t size;
  if (!protocol::ParseData(frame.payload, id, data, size)) return false;
  platform::LockGuard delivery(deliveryMutex_);
  long handle;
  {
    platform::LockGuard lock(streamsMutex_);
    auto it = streams_.find(id);
    if (it == streams_.end()) return true;  // stopped: late blocks are dropped
    Stream& s = it->second;
    if (s.done || s.status < 0 || size > s.total - s.delivered) return false;
    s.delivered += size;
    handle = s.handle;
  }
  if (events_.data) events_.data(handle, data, size);
  return true;
}

bool Connection::HandleStatus(const protocol::Frame& frame) {
  protocol::StatusNotice notice;
  if (!protocol::Parse(frame.payload, notice)) return false;
  platform::LockGuard lock(streamsMutex_);
  auto it = streams_.find(notice.stream);
  if (it == streams_.end()) return true;
  Stream& s = it->second;
  if (notice.percent < 0) {
    s.status = notice.percent;
  } else if (notice.percent == 100) {
    // Done means every byte arrived; anything else is an error, not success.
    if (s.delivered == s.total) {
      s.done = true;
    } else {
      s.status = -1;
    }
  }
  return true;
}

bool Connection::HandleReply(const protocol::Frame& frame) {
  platform::UniqueLock lock(replyMutex_);
  // Replies carry no request id: one that nobody waits for would be taken
  // for the answer to the next request.
  if (!pending_ || pending_->ready || pending_->expect != frame.type) return false;
  if (frame.type == MessageType::PlayResult) {
    protocol::PlayResult result;
    if (!protocol::Parse(frame.payload, result)) return false;
    if (result.stream >= 0) {
      // Registered here, before the stream's first block is read.
      platform::LockGuard streams(streamsMutex_);
      Stream s;
      s.handle = pending_->playHandle;
      s.total = result.totalBytes;
      streams_[static_cast<std::uint32_t>(result.stream)] = s;
    }
  } else if (frame.type == MessageType::ShareReply) {
    // Here, before the next frame is read: it is the first sealed one.
    if (!FinishExchange(frame)) return false;
  } else if (frame.type == MessageType::LoginResult) {
    protocol::LoginResult result;
    if (!protocol::Parse(frame.payload, result)) return false;
    if (result.accepted && result.deviceType == expectedType_) authenticated_ = true;
  }
  pending_->reply = frame;
  pending_->ready = true;
  lock.Unlock();
  replyCv_.NotifyAll();
  return true;
}

bool Connection::FinishExchange(const protocol::Frame& frame) {
  protocol::ShareReply reply;
  protocol::Digest proof;
  protocol::SessionKeys keys;
  // A recorder that does not hold the password's verifier fails here and
  // gets no proof from us.
  if (!exchange_ || !protocol::Parse(frame.payload, reply) ||
      !exchange_->Finish(reply.share, reply.proof, reply.signature, proof, keys)) {
    return false;
  }
  exchange_.reset();
  // The reader waits for this frame to be handled: no frame is read or
  // opened meanwhile.
  SealReceiving(cipher_, keys.recorderToClient);
  clientProof_ = proof;
  sendKey_ = keys.clientToRecorder;
  sodium_memzero(&keys, sizeof keys);
  return true;
}

std::optional<protocol::Frame> Connection::Request(std::vector<std::uint8_t> frame,
                                                   MessageType expect, long playHandle,
                                                   std::unique_ptr<protocol::FrameCipher> then) {
  // The receive thread would wait for a reply that only it can read.
  if (std::this_thread::get_id() == receiver_.load()) return std::nullopt;
  platform::LockGuard request(requestMutex_);
  {
    platform::LockGuard lock(replyMutex_);
    if (ended_) return std::nullopt;
    pending_ = Pending{expect, playHandle, false, {}};
  }
  std::optional<protocol::Frame> reply;
  if (Send(std::move(frame), std::move(then))) {
    platform::UniqueLock lock(replyMutex_);
    replyCv_.WaitFor(lock, std::chrono::milliseconds(timing_.replyTimeoutMs),
                     [this] { return pending_->ready || ended_; });
    if (pending_->ready) reply = std::move(pending_->reply);
  }
  {
    platform::LockGuard lock(replyMutex_);
    pending_.reset();
    if (!reply) missingReason_ = ended_ ? LINKWELL_LOGIN_CLOSED : LINKWELL_LOGIN_TIMED_OUT;
  }
  // A late reply would answer the next request: a recorder that misses one
  // is taken for gone.
  if (!reply) socket_.Shutdown();
  return reply;
}

bool Connection::Login(std::uint16_t deviceType, const std::string& user,
                       const std::string& password, const LoginPolicy& policy,
                       protocol::LoginResult& result, int* failure,
                       std::optional<protocol::RecorderKey>* shownKey) {
  using protocol::Aead;
  expectedType_ = deviceType;
  protocol::Hello hello;
  hello.deviceType = deviceType;
  hello.user = user;
  hello.ciphers = protocol::CipherBit(Aead::ChaCha20Poly1305);
  if (protocol::AeadAvailable(Aead::Aes256Gcm))
    hello.ciphers |= protocol::CipherBit(Aead::Aes256Gcm);
  std::vector<std::uint8_t> helloFrame = protocol::Encode(hello);
  const std::vector<std::uint8_t> helloPayload(helloFrame.begin() + protocol::kFrameHeaderSize,
                                               helloFrame.end());
  // A recorder of another version answers Refused, which ends the
  // connection like any frame nobody waits for.
  auto reply = Request(std::move(helloFrame), MessageType::HelloReply);
  if (!reply) {
    *failure = MissingReplyReason();
    return false;
  }
  *failure = LINKWELL_LOGIN_REFUSED;
  protocol::HelloReply helloReply;
  if (!protocol::Parse(reply->payload, helloReply) ||
      helloReply.version != protocol::kProtocolVersion ||
      !(hello.ciphers & protocol::CipherBit(helloReply.cipher))) {
    socket_.Shutdown();
    return false;
  }
  if (shownKey) *shownKey = helloReply.recorderKey;
  // Told before any work: another recorder (the key is bound into the
  // exchange, so it cannot have been changed on the way), or one that would
  // make us spend more than we allow.
  if (policy.pinnedKey && *policy.pinnedKey != helloReply.recorderKey) {
    *failure = LINKWELL_LOGIN_WRONG_RECORDER;
    socket_.Shutdown();
    return false;
  }
  if (!protocol::WithinLimit(helloReply.cost, policy.maxCost)) {
    *failure = LINKWELL_LOGIN_COST_REFUSED;
    socket_.Shutdown();
    return false;
  }
  const auto scalars =
      protocol::DerivePasswordScalars(user, password, helloReply.cost, helloReply.salt);
  if (!scalars) {
    socket_.Shutdown();
    return false;
  }
  auto exchange = std::make_unique<protocol::ClientExchange>(
      *scalars, protocol::LoginContext(helloPayload, reply->payload), helloReply.recorderKey);
  const protocol::Share share{exchange->Share()};
  {
    platform::LockGuard lock(replyMutex_);
    exchange_ = std::move(exchange);
    cipher_ = helloReply.cipher;
    clientProof_.reset();
  }
  reply = Request(protocol::Encode(share), MessageType::ShareReply);
  std::optional<protocol::Digest> proof;
  protocol::SessionKey sendKey;
  {
    platform::LockGuard lock(replyMutex_);
    exchange_.reset();
    proof = std::exchange(clientProof_, std::nullopt);
    sendKey = sendKey_;
    sodium_memzero(sendKey_.data(), sendKey_.size());
  }
  // A recorder whose proof is wrong (another password, or not ours) ends the
  // connection before the reply: that is a refusal, not a lost line.
  if (!reply || !proof) {
    const int missing = MissingReplyReason();
    *failure = !reply && missing == LINKWELL_LOGIN_TIMED_OUT ? missing : LINKWELL_LOGIN_REFUSED;
    return false;
  }
  // Our proof goes in clear; every frame after it is sealed.
  auto sendCipher = std::make_unique<protocol::FrameCipher>(cipher_, sendKey);
  sodium_memzero(sendKey.data(), sendKey.size());
  reply = Request(protocol::Encode(protocol::Confirm{*proof}), MessageType::LoginResult, 0,
                  std::move(sendCipher));
  // The recorder refuses our proof by closing.
  if (!reply) {
    const int missing = MissingReplyReason();
    *failure = missing == LINKWELL_LOGIN_TIMED_OUT ? missing : LINKWELL_LOGIN_REFUSED;
    return false;
  }
  if (!protocol::Parse(reply->payload, result) || !authenticated_) return false;
  *failure = LINKWELL_LOGIN_OK;
  return true;
}

int Connection::MissingReplyReason() {
  platform::LockGuard lock(replyMutex_);
  return missingReason_;
}

std::optional<protocol::SearchResult> Connection::Search(const protocol::SearchRequest& request) {
  if (!authenticated_) return std::nullopt;
  auto reply = Request(protocol::Encode(request), MessageType::SearchResult);
  if (!reply) return std::nullopt;
  protocol::SearchResult result;
  if (!protocol::Parse(reply->payload, result)) {
    socket_.Shutdown();  // a malformed frame ends the connection
    return std::nullopt;
  }
  return result;
}

bool Connection::Play(const protocol::PlayRequest& request, long handle) {
  if (!authenticated_) return false;
  auto reply = Request(protocol::Encode(request), MessageType::PlayResult, handle);
  protocol::PlayResult result;
  if (!reply || !protocol::Parse(reply->payload, result) || result.stream < 0) return false;
  // A claim beyond any recording's size would keep the download going
  // without end.
  if (result.totalBytes > MaxPlaybackBytes(request.startOffset, request.endOffset)) {
    Stop(handle);
    return false;
  }
  return true;
}

std::uint64_t Connection::MaxPlaybackBytes(std::int32_t startOffset, std::int32_t endOffset) {
  const std::int64_t seconds =
      std::max<std::int64_t>(0, std::int64_t{endOffset} - std::int64_t{startOffset}) + 1;
  return static_cast<std::uint64_t>(seconds) * LINKWELL_MAX_BYTES_PER_SECOND;
}

void Connection::Stop(long handle) {
  std::optional<std::uint32_t> id;
  {
    platform::LockGuard lock(streamsMutex_);
    for (auto it = streams_.begin(); it != streams_.end(); ++it) {
      if (it->second.handle == handle) {
        id = it->first;
        const bool running = !it->second.done && it->second.status >= 0;
        streams_.erase(it);
        if (!running) id.reset();
        break;
      }
    }
  }
  if (id) Send(protocol::Encode(protocol::StopRequest{*id}));
  // Wait for a block of this stream that is being handed on right now.
  platform::LockGuard delivery(deliveryMutex_);
}

int Connection::Percent(long handle) {
  platform::LockGuard lock(streamsMutex_);
  for (const auto& [id, s] : streams_) {
    if (s.handle != handle) continue;
    if (s.status < 0) return s.status;
    if (s.done) return 100;
    if (s.total == 0) return 0;
    const auto percent = s.delivered * 100 / s.total;
    return static_cast<int>(percent > 99 ? 99 : percent);
  }
  return -1;
}

}  // namespace linkwell
