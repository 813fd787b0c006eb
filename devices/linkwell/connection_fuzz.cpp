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
#include <sched.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/linkwell/connection.h"
#include "devices/protocol/auth.h"
#include "devices/protocol/frame.h"
#include "devices/protocol/socket.h"
#include "devices/protocol/testing/test_login.h"
#include "platform/fuzz_support.h"

namespace {

using linkwell::ConnectionEvents;
using linkwell::Timing;

constexpr std::uint16_t kDeviceType = 1;
constexpr long kHandle = 7;

// The recorder's end of the connection. After the login every frame it
// sends is sealed, as a recorder seals them.
class Peer {
 public:
  explicit Peer(int fd) : fd_(fd), reader_(fd), writer_(fd) {}
  bool Read(protocol::Frame& frame) { return reader_.Next(frame); }
  void Send(const std::vector<std::uint8_t>& frame) { writer_.Send(frame); }
  std::optional<protocol::Hello> Login(const protocol::Verifier& verifier) {
    return protocol::testing::AcceptLogin(reader_, writer_, verifier);
  }
  // The fuzz bytes cut into frames by their length fields, each sealed; a
  // rest that is no whole frame goes as it is, and then nothing more (false):
  // the client is not left waiting for the end of a frame. The reply follows
  // when the bytes end on a frame.
  bool SendFrames(const std::uint8_t* data, std::size_t size,
                  const std::vector<std::uint8_t>& reply) {
    std::size_t at = 0;
    while (size - at >= 4) {
      const std::uint32_t length = data[at] | (std::uint32_t{data[at + 1]} << 8) |
                                   (std::uint32_t{data[at + 2]} << 16) |
                                   (std::uint32_t{data[at + 3]} << 24);
      if (length == 0 || length > protocol::kMaxFrameLength || size - at - 4 < length) break;
      writer_.Send(std::vector<std::uint8_t>(data + at, data + at + 4 + length));
      at += 4 + length;
    }
    if (at < size) {
      protocol::SendAll(fd_, data + at, size - at);
      return false;
    }
    if (!reply.empty()) writer_.Send(reply);
    return true;
  }

 private:
  int fd_;
  protocol::FrameReader reader_;
  protocol::FrameWriter writer_;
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
void RunClient(protocol::Socket socket) {
  Timing timing;
  timing.replyTimeoutMs = 5000;
  std::atomic<std::size_t> bytes{0};
  ConnectionEvents events;
  events.right = [](int) {};
  events.lost = [] {};
  events.data = [&bytes](long, const std::uint8_t*, std::size_t size) { bytes += size; };
  auto connection = linkwell::Connection::Over(std::move(socket), timing, std::move(events));
  protocol::LoginResult login;
  int failure = 0;
  if (connection->Login(kDeviceType, "u", "pw", {}, login, &failure, nullptr)) {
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

// The client's side on one thread for the whole run: a thread started per
// input would cost more than the input itself.
class ClientThread {
 public:
  ClientThread() : thread_([this] { Serve(); }) {}
  ~ClientThread() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ending_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void Start(protocol::Socket socket) {
    std::lock_guard<std::mutex> lock(mutex_);
    socket_ = std::move(socket);
    busy_ = true;
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return !busy_; });
  }

 private:
  void Serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      cv_.wait(lock, [this] { return ending_ || busy_; });
      if (!busy_) return;
      protocol::Socket socket = std::move(socket_);
      lock.unlock();
      RunClient(std::move(socket));
      lock.lock();
      busy_ = false;
      cv_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  protocol::Socket socket_;
  bool busy_ = false;
  bool ending_ = false;
  std::thread thread_;
};

// Prints at exit how many inputs a second the run took, the measure of
// whether the target is quick enough to find anything.
class InputRate {
 public:
  void Count() { ++inputs_; }
  ~InputRate() {
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start_;
    std::fprintf(stderr, "linkwell_connection_fuzz: %lu inputs in %.2f s, %.0f per second\n",
                 inputs_, seconds.count(), inputs_ / seconds.count());
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  unsigned long inputs_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  if (!protocol::InitCrypto()) return 1;
  // An input is a dozen hand-overs between the connection's threads and the
  // recorder's: on one processor each is a switch, not a wake-up of another.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(static_cast<unsigned>(sched_getcpu()), &one);
  sched_setaffinity(0, sizeof one, &one);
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
      // A frame of only a type after blocks read ahead: an empty payload
      // in a frame that has no buffer yet.
      Input({}, Join({protocol::Encode(protocol::PlayResult{3, 10}),
                      protocol::EncodeData(3, block, 10),
                      {1, 0, 0, 0, 9}})),
  };
  platform::AddSeedInputs(argc, argv, seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static InputRate rate;
  rate.Count();
  std::size_t searchBytes = size >= 2 ? data[0] | (std::size_t{data[1]} << 8) : 0;
  const std::uint8_t* searchPart = size >= 2 ? data + 2 : data;
  const std::size_t rest = size >= 2 ? size - 2 : 0;
  if (searchBytes > rest) searchBytes = rest;
  const std::uint8_t* playPart = searchPart + searchBytes;
  const std::size_t playBytes = rest - searchBytes;

  // A socket pair, not TCP: no port, no handshake and no delayed
  // acknowledgement per input.
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) __builtin_trap();
  protocol::Socket s(ends[0]);
  static ClientThread client;
  client.Start(protocol::Socket(ends[1]));
  {
    Peer peer(s.Fd());
    protocol::Frame frame;
    static const auto verifier = protocol::MakeVerifier("u", "pw", protocol::TestCost());
    if (const auto hello = peer.Login(*verifier)) {
      peer.Send(protocol::Encode(protocol::LoginResult{true, hello->deviceType, {"A", "B"}}));
      if (peer.Read(frame) && frame.type == protocol::MessageType::SearchRequest) {
        if (peer.SendFrames(searchPart, searchBytes, protocol::Encode(OneFile())) &&
            peer.Read(frame) && frame.type == protocol::MessageType::PlayRequest)
          peer.SendFrames(playPart, playBytes, protocol::Encode(protocol::PlayResult{-1, 0}));
      }
    }
    // The recorder goes away; the client then hangs up.
    ::shutdown(s.Fd(), SHUT_WR);
    while (peer.Read(frame)) {
    }
  }
  client.Wait();
  return 0;
}
