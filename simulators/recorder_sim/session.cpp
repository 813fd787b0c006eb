/*
 * Serves one client connection on its own thread: Run reads frames and Handle passes each to the
 * step that the login phase allows, first the hello, share and confirm, then searches, plays and
 * stops. A play request names a file by its index in the last search of its channel, so a search
 * has to come first. Each accepted playback runs RunStream on a further thread, which paces the
 * blocks and applies the faults. A handler that returns false ends the connection, and Run then
 * stops and joins the streams.
 */
#include "simulators/recorder_sim/session.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>

#include "devices/protocol/auth.h"
#include "platform/civil_time.h"
#include "simulators/recorder_sim/block_prefetch.h"

namespace recorder_sim {

namespace {

// Paced streams send about twenty blocks a second.
constexpr std::uint64_t kPacedBlocksPerSecond = 20;
// Each stream is a thread: a client cannot start them without bound.
constexpr std::size_t kMaxStreamsPerSession = 8;
constexpr std::size_t kStreamIdSize = 4;
// SendData writes the id into the room in front of a block, so that room must hold it.
static_assert(kStreamIdSize <= BlockPrefetch::kHeadroom);

// Both ends count: a file that ends at 10:00:00 matches a search from 10:00:00.
bool Overlaps(const RecordFile& f, const protocol::SearchRequest& r) {
  return platform::CivilSeconds(f.start) <= platform::CivilSeconds(r.to) &&
         platform::CivilSeconds(f.end) >= platform::CivilSeconds(r.from);
}

}  // namespace

// The writer and the reader take the descriptor from the member, as the parameter has been moved
// from by then; socket_ must stay declared before them.
Session::Session(SessionHost* host, protocol::Socket socket)
    : host_(host), socket_(std::move(socket)), writer_(socket_.Fd()), reader_(socket_.Fd()) {}

// Joining the session thread is enough, since Run joins the streams before it ends.
Session::~Session() {
  Shutdown();
  Join();
}

void Session::Start() {
  thread_ = std::thread([this] { Run(); });
}

// Only the socket is shut here: the read then fails, Run leaves its loop, and it wakes the streams
// that wait for their pace or in a stall.
void Session::Shutdown() {
  socket_.Shutdown();
}

void Session::Join() {
  if (thread_.joinable()) thread_.join();
}

bool Session::Send(std::vector<std::uint8_t> frame) {
  return writer_.Send(std::move(frame));
}

void Session::Run() {
  protocol::Frame frame;
  while (reader_.Next(frame) && Handle(frame)) {
  }
  // Shut before the join, so that a stream blocked in a send fails instead of holding it up.
  socket_.Shutdown();
  StopStreams(true);
  // Set last, so an owner that sees Finished() knows that the streams are joined.
  finished_ = true;
}

bool Session::Handle(const protocol::Frame& frame) {
  using protocol::MessageType;
  // During the login only the one message due is taken; another type, or a payload that does not
  // parse, ends the connection.
  switch (phase_) {
    case Phase::WaitHello:
      return frame.type == MessageType::Hello && HandleHello(frame);
    case Phase::WaitShare: {
      protocol::Share share;
      return frame.type == MessageType::Share && protocol::Parse(frame.payload, share) &&
             HandleShare(share);
    }
    case Phase::WaitConfirm: {
      protocol::Confirm confirm;
      return frame.type == MessageType::Confirm && protocol::Parse(frame.payload, confirm) &&
             HandleConfirm(confirm);
    }
    case Phase::Ready:
      break;
  }
  switch (frame.type) {
    case MessageType::SearchRequest: {
      protocol::SearchRequest request;
      return protocol::Parse(frame.payload, request) && HandleSearch(request);
    }
    case MessageType::PlayRequest: {
      protocol::PlayRequest request;
      return protocol::Parse(frame.payload, request) && HandlePlay(request);
    }
    case MessageType::Stop: {
      protocol::StopRequest request;
      if (!protocol::Parse(frame.payload, request)) return false;
      platform::LockGuard lock(streamsMutex_);
      auto it = streams_.find(request.stream);
      // An unknown id is ignored, as the stream may have ended and been reaped already. A known
      // one is only told to stop; it stays in streams_ until a later StopStreams joins it.
      if (it != streams_.end()) {
        it->second->RequestStop();
        Release(it->second.get());
      }
      return true;
    }
    default:  // Logout, or a message a recorder never receives
      return false;
  }
}

bool Session::HandleHello(const protocol::Frame& frame) {
  if (!protocol::Parse(frame.payload, hello_)) return false;
  if (hello_.version != protocol::kProtocolVersion) {
    // Told plainly, so that the peer need not guess.
    Send(protocol::Encode(protocol::Refused{}));
    return false;
  }
  using protocol::Aead;
  // AES-256-GCM is taken when the client offers it and this machine can run it, otherwise
  // ChaCha20-Poly1305. With neither on offer the connection ends without an answer.
  if ((hello_.ciphers & protocol::CipherBit(Aead::Aes256Gcm)) &&
      protocol::AeadAvailable(Aead::Aes256Gcm)) {
    cipher_ = Aead::Aes256Gcm;
  } else if (hello_.ciphers & protocol::CipherBit(Aead::ChaCha20Poly1305)) {
    cipher_ = Aead::ChaCha20Poly1305;
  } else {
    return false;
  }
  const RecorderConfig config = host_->ConfigSnapshot();
  // An unknown user goes through the same exchange and fails it like a
  // wrong password. The stand-in is made for every user, so that the work
  // done before the answer does not tell known names from unknown ones.
  const protocol::Verifier standIn = protocol::StandInVerifier(host_->Identity().StandInSecret(),
                                                               hello_.user, config.verifier.cost);
  const protocol::Verifier& verifier = hello_.user == config.user ? config.verifier : standIn;
  protocol::HelloReply reply;
  reply.cipher = cipher_;
  reply.cost = verifier.cost;
  reply.salt = verifier.salt;
  reply.recorderKey = host_->Identity().Key();
  // Encoded before the exchange is made: the login context covers the hello as received and the
  // reply exactly as sent, without its frame header.
  std::vector<std::uint8_t> replyFrame = protocol::Encode(reply);
  const std::vector<std::uint8_t> replyPayload(replyFrame.begin() + protocol::kFrameHeaderSize,
                                               replyFrame.end());
  exchange_ = std::make_unique<protocol::RecorderExchange>(
      verifier, protocol::LoginContext(frame.payload, replyPayload), host_->Identity());
  phase_ = Phase::WaitShare;
  return Send(std::move(replyFrame));
}

bool Session::HandleShare(const protocol::Share& share) {
  protocol::ShareReply reply;
  if (!exchange_->Answer(share.share, reply.share, reply.proof, reply.signature)) return false;
  phase_ = Phase::WaitConfirm;
  return Send(protocol::Encode(reply));
}

bool Session::HandleConfirm(const protocol::Confirm& confirm) {
  protocol::SessionKeys keys;
  const bool proven = exchange_->Check(confirm.proof, keys);
  // An exchange serves one check only and goes whether the proof held or not.
  exchange_.reset();
  // A client that cannot prove the password gets nothing more, not even a
  // sealed refusal.
  if (!proven) return false;
  // Each direction has its own key. Both ciphers are in place before the login result, which is
  // therefore the first sealed frame sent.
  reader_.SetCipher(std::make_unique<protocol::FrameCipher>(cipher_, keys.clientToRecorder));
  writer_.SetCipher(std::make_unique<protocol::FrameCipher>(cipher_, keys.recorderToClient));
  sodium_memzero(&keys, sizeof keys);
  const RecorderConfig config = host_->ConfigSnapshot();
  // Checked only after the proof, so a wrong device type or a refused login is told in a sealed
  // frame, and only to a client that knows the password.
  const bool valid = hello_.deviceType == config.deviceType && !host_->CurrentFaults().refuseLogin;
  protocol::LoginResult result;
  if (!valid) {
    Send(protocol::Encode(result));
    return false;
  }
  result.accepted = true;
  result.deviceType = config.deviceType;
  for (std::size_t ch = 0; ch < config.channels.size() && ch < protocol::kMaxChannels; ++ch) {
    result.channelNames.push_back(
        config.channels[ch].name.substr(0, protocol::kMaxChannelNameLength));
  }
  phase_ = Phase::Ready;
  // Counted before the answer goes out, so a client that has its answer
  // always sees the count.
  host_->CountLogin();
  if (!Send(protocol::Encode(result))) return false;
  if (config.deviceType == kPcDvrDevice && !host_->CurrentFaults().withholdRight) {
    return Send(protocol::Encode(protocol::RightNotice{host_->CurrentRight()}));
  }
  return true;
}

bool Session::HandleSearch(const protocol::SearchRequest& request) {
  const RecorderConfig config = host_->ConfigSnapshot();
  std::vector<RecordFile> found;
  // A channel outside the configuration gives an empty result, not the end of the connection.
  if (request.channel < config.channels.size()) {
    for (const auto& f : config.channels[request.channel].files) {
      if ((request.recordType == 255 || request.recordType == f.recordType) &&
          Overlaps(f, request)) {
        found.push_back(f);
      }
    }
  }
  // Stable, so files with the same start keep the order of the configuration.
  std::stable_sort(found.begin(), found.end(), [](const RecordFile& a, const RecordFile& b) {
    return platform::CivilSeconds(a.start) < platform::CivilSeconds(b.start);
  });
  // Cut after sorting, so the earliest files are the ones kept.
  if (found.size() > protocol::kMaxSearchResults) found.resize(protocol::kMaxSearchResults);
  protocol::SearchResult result;
  for (const auto& f : found) {
    result.files.push_back({f.recordType,
                            platform::CivilFromSeconds(platform::CivilSeconds(f.start)),
                            platform::CivilFromSeconds(platform::CivilSeconds(f.end))});
  }
  // Kept exactly as sent: the index of a play request means this list, even when files are added
  // to the configuration later. The next search of the channel replaces it.
  lastSearch_[request.channel] = std::move(found);
  return Send(protocol::Encode(result));
}

// A refusal sends the result without a stream or size filled in and keeps the connection; only a
// failed send ends it.
bool Session::HandlePlay(const protocol::PlayRequest& request) {
  protocol::PlayResult result;
  const auto search = lastSearch_.find(request.channel);
  const bool known = search != lastSearch_.end() && request.index < search->second.size();
  std::optional<PlaybackPiece> piece;
  if (known && !host_->CurrentFaults().refusePlayback) {
    piece = PlaybackPieceFor(search->second[request.index], request.startOffset, request.endOffset);
  }
  if (!piece) return Send(protocol::Encode(result));
  const RecordFile& file = search->second[request.index];
  StopStreams(false);  // reap the ended ones
  // Taken after StopStreams, which locks the same mutex.
  platform::LockGuard lock(streamsMutex_);
  // The session's own limit is tested first, so BeginPlayback counts nothing for a playback
  // refused here. Once it returns true, EndPlayback must follow exactly once.
  if (streams_.size() >= kMaxStreamsPerSession || !host_->BeginPlayback()) {
    return Send(protocol::Encode(result));
  }
  auto stream = std::make_unique<Stream>();
  stream->id = nextStream_++;
  result.stream = static_cast<std::int32_t>(stream->id);
  result.totalBytes = host_->CurrentFaults().claimedTotalBytes.value_or(piece->Size());
  // The result goes out before the stream's first block.
  if (!Send(protocol::Encode(result))) {
    // No stream thread exists yet that could give the playback back.
    host_->EndPlayback();
    return false;
  }
  Stream* raw = stream.get();
  // The file is copied into the thread, because the next search may replace the list it comes
  // from. The raw pointer holds because StopStreams joins the thread before the Stream is
  // destroyed.
  stream->thread = std::thread([this, raw, file, piece = *piece] { RunStream(raw, file, piece); });
  streams_.emplace(raw->id, std::move(stream));
  return true;
}

// With all false only streams that have ended are taken, so the joins are short. The streams are
// moved out under the lock and joined after it, so streamsMutex_ is not held while a thread winds
// up.
void Session::StopStreams(bool all) {
  std::vector<std::unique_ptr<Stream>> done;
  {
    platform::LockGuard lock(streamsMutex_);
    for (auto it = streams_.begin(); it != streams_.end();) {
      if (all || it->second->ended) {
        it->second->RequestStop();
        done.push_back(std::move(it->second));
        it = streams_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& s : done) s->thread.join();
}

void Session::Release(Stream* stream) {
  // The session thread, at a stop, and the stream's own thread may both come here; the exchange
  // lets only the first one through.
  if (!stream->released.exchange(true)) host_->EndPlayback();
}

bool Session::SendData(std::uint32_t stream, std::uint8_t* data, std::size_t size) {
  // The payload is the stream id and the bytes, made in place in front of
  // them.
  std::uint8_t* payload = data - kStreamIdSize;
  // Low byte first: id 258 becomes 2, 1, 0, 0.
  for (std::size_t i = 0; i < kStreamIdSize; ++i) {
    payload[i] = static_cast<std::uint8_t>(stream >> (8 * i));
  }
  return writer_.SendPayload(protocol::MessageType::Data, payload, kStreamIdSize + size);
}

void Session::RunStream(Stream* stream, const RecordFile& file, PlaybackPiece piece) {
  using Clock = std::chrono::steady_clock;
  BlockPrefetch content(file.content, piece, protocol::kMaxDataChunk);
  const std::uint64_t total = piece.Size();
  std::uint64_t sent = 0;
  std::uint64_t pacedRate = 0;
  std::uint64_t pacedFrom = 0;
  Clock::time_point pacedStart;

  auto waitUntilStopped = [stream](Clock::time_point until, bool forever) {
    platform::UniqueLock lock(stream->mutex);
    if (forever) {
      stream->cv.Wait(lock, [stream] { return stream->stop.load(); });
    } else {
      stream->cv.WaitUntil(lock, until, [stream] { return stream->stop.load(); });
    }
  };

  while (!stream->stop) {
    const Faults faults = host_->CurrentFaults();
    // Faults take effect once their byte count was sent, before the end
    // status; a count above the range has no effect.
    auto due = [&](const std::optional<std::uint64_t>& n) {
      return n && *n <= total && sent >= *n;
    };
    // When several faults share one count, the drop wins over the negative status, and that over
    // the stall. A count of 0 is due before any data.
    if (due(faults.dropAfterBytes)) {
      writer_.Flush();  // sent means on the wire
      socket_.Shutdown();
      break;
    }
    if (due(faults.negativeStatusAfterBytes)) {
      Release(stream);
      Send(protocol::Encode(protocol::StatusNotice{stream->id, -1}));
      break;
    }
    if (due(faults.stallAfterBytes)) {
      // The playback stays counted against the user's limit until a stop or the end of the
      // session.
      waitUntilStopped({}, true);
      break;
    }
    if (sent == total) {
      // Given back first: the client may ask for the next one at once.
      Release(stream);
      Send(protocol::Encode(protocol::StatusNotice{stream->id, 100}));
      break;
    }
    std::uint64_t chunk = std::min<std::uint64_t>(protocol::kMaxDataChunk, total - sent);
    for (const auto& n :
         {faults.dropAfterBytes, faults.negativeStatusAfterBytes, faults.stallAfterBytes}) {
      // Ends the block exactly at the next fault: with 1000 bytes sent and a drop at 1500, at most
      // 500 go out now.
      if (n && *n > sent && *n <= total) chunk = std::min(chunk, *n - sent);
    }
    const std::uint64_t rate = host_->CurrentRate();
    // A new rate starts a new reckoning from here, so bytes sent at the old rate earn neither
    // delay nor haste.
    if (rate != pacedRate) {
      pacedRate = rate;
      pacedFrom = sent;
      pacedStart = Clock::now();
    }
    if (rate > 0) {
      // A rate of 1000000 gives blocks of 50000 bytes; below 20 the division gives 0, and the
      // minimum of 1 keeps the stream moving.
      chunk = std::min(chunk, std::max<std::uint64_t>(1, rate / kPacedBlocksPerSecond));
    }
    const BlockPrefetch::Piece block = content.Next(chunk);
    // Bytes are still owed here, so an empty block means the content cannot be had, and the client
    // is told with status -1.
    if (block.size == 0) {
      Release(stream);
      Send(protocol::Encode(protocol::StatusNotice{stream->id, -1}));
      break;
    }
    chunk = block.size;
    // The room in front of this piece is the end of the one before, which
    // must be on the wire before the stream id goes there.
    if (block.afterPiece && !writer_.Flush()) break;
    if (!SendData(stream->id, block.data, chunk)) break;
    sent += chunk;
    host_->CountDataBytes(chunk);
    if (rate > 0) {
      // Reckoned from the start of the pace, not from the last block, so late sends do not add up:
      // 500000 bytes at 1000000 a second are due after half a second.
      const auto due_at =
          pacedStart + std::chrono::microseconds((sent - pacedFrom) * 1000000 / rate);
      waitUntilStopped(due_at, false);
    }
  }
  // The last block may still be on its way, and the content goes with
  // this function.
  writer_.Flush();
  // For the ways out that have not given it back yet: a drop, a stall, a failed send or a stop.
  Release(stream);
  stream->ended = true;
}

}  // namespace recorder_sim
