// A recorder that logs the client in properly and then answers its search
// and its playback with arbitrary bytes: the connection's handling of
// replies, notices and stream data must take any of them without crashing,
// reading out of bounds, hanging or allocating without bound.
//
// Input: a little-endian u16 n, then n bytes sent in reply to the search,
// then the rest, sent in reply to the playback request. After each part
// the recorder adds a proper reply (one file found; playback refused), so
// the client never waits for one: a part without a reply of its own leads
// on to the next request, a part with one makes the added reply an
// unexpected one, which ends the connection.
#include <sys/socket.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "devices/linkwell/connection.h"
#include "devices/protocol/auth.h"
#include "devices/protocol/socket.h"
#include "platform/fuzz_support.h"

namespace {

using linkwell::ConnectionEvents;
using linkwell::Timing;

constexpr std::uint16_t kDeviceType = 1;
constexpr long kHandle = 7;

// The recorder's end of the connection.
class Peer {
 public:
  explicit Peer(int fd) : fd_(fd) {}
  bool Read(protocol::Frame& frame) {
    std::uint8_t buffer[4096];
    while (decoder_.Next(frame) != protocol::FrameDecoder::Result::Frame) {
      const long n = protocol::ReceiveSome(fd_, buffer, sizeof buffer);
      if (n <= 0) return false;
      decoder_.Feed(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  void Send(const std::vector<std::uint8_t>& bytes) {
    protocol::SendAll(fd_, bytes.data(), bytes.size());
  }
  // In one write: two small writes would wait for the other side's delayed
  // acknowledgement.
  void Send(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t> reply) {
    reply.insert(reply.begin(), data, data + size);
    Send(reply);
  }

 private:
  int fd_;
  protocol::FrameDecoder decoder_;
};

protocol::SearchRequest Search() {
  protocol::SearchRequest r;
  r.recordType = 255;
  r.from.wYear = r.to.wYear = 2026;
  r.from.wMonth = r.to.wMonth = 12;
  r.from.wDay = r.to.wDay = 18;
  r.to.wHour = 23;
  return r;
}

// What the client does with a recorder: log in, search, play the first
// file, ask how far it got, stop.
void RunClient(std::uint16_t port) {
  Timing timing;
  timing.connectTimeoutMs = 2000;
  timing.replyTimeoutMs = 5000;
  std::atomic<std::size_t> bytes{0};
  ConnectionEvents events;
  events.right = [](int) {};
  events.lost = [] {};
  events.data = [&bytes](long, const std::uint8_t*, std::size_t size) { bytes += size; };
  auto connection = linkwell::Connection::Open("127.0.0.1", port, timing, std::move(events));
  if (!connection) return;
  protocol::LoginResult login;
  int failure = 0;
  if (connection->Login(kDeviceType, "u", "pw", login, &failure)) {
    const auto found = connection->Search(Search());
    if (found && !found->files.empty()) {
      protocol::PlayRequest play;
      play.endOffset = 1;
      if (connection->Play(play, kHandle)) connection->Percent(kHandle);
    }
    connection->Stop(kHandle);
    connection->Percent(kHandle);
  }
  connection->Close();
}

protocol::SearchResult OneFile() {
  protocol::RecordEntry e;
  e.recordType = 1;
  e.start.wYear = e.end.wYear = 2026;
  e.start.wMonth = e.end.wMonth = 12;
  e.start.wDay = e.end.wDay = 18;
  e.end.wHour = 1;
  return protocol::SearchResult{{e}};
}

// False when the bytes end inside a frame: the client then waits for the
// rest of it, and a reply added after them would only be read as that
// rest. Bytes the client refuses as a frame end the connection anyway.
bool EndsOnAFrame(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  while (size - at >= 4) {
    const std::uint32_t length = data[at] | (std::uint32_t{data[at + 1]} << 8) |
                                 (std::uint32_t{data[at + 2]} << 16) |
                                 (std::uint32_t{data[at + 3]} << 24);
    if (length == 0 || length > protocol::kMaxFrameLength) return true;
    if (size - at - 4 < length) return false;
    at += 4 + length;
  }
  return at == size;
}

std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> frames) {
  std::vector<std::uint8_t> out;
  for (const auto& f : frames) out.insert(out.end(), f.begin(), f.end());
  return out;
}

std::string Input(const std::vector<std::uint8_t>& searchPart,
                  const std::vector<std::uint8_t>& playPart) {
  std::string input;
  input += static_cast<char>(searchPart.size() & 0xFF);
  input += static_cast<char>(searchPart.size() >> 8);
  input.append(searchPart.begin(), searchPart.end());
  input.append(playPart.begin(), playPart.end());
  return input;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  if (!protocol::InitCrypto()) return 1;
  protocol::SearchResult two = OneFile();
  two.files.push_back(two.files[0]);
  two.files[1].recordType = 2;
  const std::uint8_t block[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const std::vector<std::string> seeds = {
      Input(protocol::Encode(protocol::RightNotice{1}),
            Join({protocol::Encode(protocol::PlayResult{3, 10}), protocol::EncodeData(3, block, 10),
                  protocol::Encode(protocol::StatusNotice{3, 100}),
                  protocol::Encode(protocol::RightNotice{1})})),
      Input(protocol::Encode(protocol::StatusNotice{9, -1}),
            Join({protocol::Encode(protocol::PlayResult{4, 20}), protocol::EncodeData(4, block, 5),
                  protocol::Encode(protocol::StatusNotice{4, 40})})),
      Input(protocol::Encode(two), {}),
      Input({}, {}),
  };
  platform::AddSeedInputs(argc, argv, seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const protocol::Socket listener = protocol::ListenTcp("127.0.0.1", 0);
  if (!listener.Valid()) __builtin_trap();
  std::size_t searchBytes = size >= 2 ? data[0] | (std::size_t{data[1]} << 8) : 0;
  const std::uint8_t* searchPart = size >= 2 ? data + 2 : data;
  const std::size_t rest = size >= 2 ? size - 2 : 0;
  if (searchBytes > rest) searchBytes = rest;
  const std::uint8_t* playPart = searchPart + searchBytes;
  const std::size_t playBytes = rest - searchBytes;

  std::thread client(RunClient, protocol::LocalPort(listener));
  protocol::Socket s(::accept(listener.Fd(), nullptr, nullptr));
  if (s.Valid()) {
    Peer peer(s.Fd());
    protocol::Frame frame;
    protocol::LoginRequest login;
    if (peer.Read(frame) && protocol::Parse(frame.payload, login)) {
      protocol::Challenge challenge;
      challenge.serverNonce = protocol::RandomNonce();
      challenge.serverProof =
          protocol::RecorderProof("pw", login.user, login.clientNonce, challenge.serverNonce);
      peer.Send(protocol::Encode(challenge));
      if (peer.Read(frame)) {
        peer.Send(protocol::Encode(protocol::LoginResult{true, kDeviceType, {"A", "B"}}));
        if (peer.Read(frame) && frame.type == protocol::MessageType::SearchRequest) {
          const bool searchEnds = EndsOnAFrame(searchPart, searchBytes);
          peer.Send(searchPart, searchBytes,
                    searchEnds ? protocol::Encode(OneFile()) : std::vector<std::uint8_t>());
          if (searchEnds && peer.Read(frame) && frame.type == protocol::MessageType::PlayRequest) {
            const bool playEnds = EndsOnAFrame(playPart, playBytes);
            peer.Send(playPart, playBytes,
                      playEnds ? protocol::Encode(protocol::PlayResult{-1, 0})
                               : std::vector<std::uint8_t>());
          }
        }
      }
    }
    // The recorder goes away; the client then hangs up.
    ::shutdown(s.Fd(), SHUT_WR);
    while (peer.Read(frame)) {
    }
  }
  client.join();
  return 0;
}
