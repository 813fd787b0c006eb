// A recorder that answers the search and the playback of a logged-in
// client with arbitrary bytes: the connection's handling of replies,
// notices and stream data must take any of them without crashing, reading
// out of bounds, hanging or allocating without bound. Each input starts
// from the same session, as if just logged in (the login's own exchange is
// for the protocol's tests): its work would be most of an input's.
//
// Input: a little-endian u16 n, then n bytes sent in reply to the search,
// then the rest, sent in reply to the playback request. After each part
// the recorder adds a proper reply (one file found; playback refused), so
// the client never waits for one: a part without a reply of its own leads
// on to the next request, a part with one makes the added reply an
// unexpected one, which ends the connection.
#include <sched.h>
#include <sodium.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/linkwell/connection.h"
#include "devices/protocol/auth.h"
#include "devices/protocol/frame.h"
#include "devices/protocol/socket.h"
#include "platform/fuzz_support.h"

namespace {

using linkwell::ConnectionEvents;
using linkwell::Timing;

constexpr std::uint16_t kDeviceType = 1;
constexpr long kHandle = 7;
constexpr protocol::Aead kCipher = protocol::Aead::ChaCha20Poly1305;

// The keys of the session every input resumes.
const protocol::SessionKeys& Keys() {
  static const protocol::SessionKeys keys = [] {
    protocol::SessionKeys k;
    randombytes_buf(k.clientToRecorder.data(), k.clientToRecorder.size());
    randombytes_buf(k.recorderToClient.data(), k.recorderToClient.size());
    return k;
  }();
  return keys;
}

// The recorder's end of the connection: every frame sealed, as a recorder
// seals them after the login.
class Peer {
 public:
  explicit Peer(int fd) : fd_(fd), reader_(fd), writer_(fd) {
    reader_.SetCipher(std::make_unique<protocol::FrameCipher>(kCipher, Keys().clientToRecorder));
    writer_.SetCipher(std::make_unique<protocol::FrameCipher>(kCipher, Keys().recorderToClient));
  }
  bool Read(protocol::Frame& frame) { return reader_.Next(frame); }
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

// Threads kept for the connections of the whole run, lent to one job at a
// time: a thread started per job would cost more than the input itself. A
// job that finds none free gets a new one, so the jobs of a connection
// always run side by side.
class KeptThreads : public linkwell::JobThreads {
 public:
  ~KeptThreads() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ending_ = true;
    }
    cv_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  std::unique_ptr<Job> Start(std::function<void()> body) override {
    auto state = std::make_shared<State>();
    state->body = std::move(body);
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.push_back(state);
    if (idle_ < waiting_.size()) {
      threads_.emplace_back([this] { Serve(); });
    } else {
      cv_.notify_one();
    }
    return std::make_unique<Lent>(*this, std::move(state));
  }

 private:
  struct State {
    std::function<void()> body;
    std::thread::id runner;
    bool done = false;
  };
  class Lent : public Job {
   public:
    Lent(KeptThreads& pool, std::shared_ptr<State> state) : pool_(pool), state_(std::move(state)) {}
    void Join() override {
      std::unique_lock<std::mutex> lock(pool_.mutex_);
      pool_.doneCv_.wait(lock, [this] { return state_->done; });
    }
    bool RunsHere() const override {
      std::lock_guard<std::mutex> lock(pool_.mutex_);
      return !state_->done && state_->runner == std::this_thread::get_id();
    }

   private:
    KeptThreads& pool_;
    std::shared_ptr<State> state_;
  };

  void Serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      ++idle_;
      cv_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
      --idle_;
      if (waiting_.empty()) return;
      std::shared_ptr<State> state = std::move(waiting_.front());
      waiting_.pop_front();
      state->runner = std::this_thread::get_id();
      std::function<void()> body = std::move(state->body);
      lock.unlock();
      body();
      // What the body holds (the connection itself, for Run) goes while
      // the job still runs here.
      body = nullptr;
      lock.lock();
      state->done = true;
      doneCv_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::condition_variable doneCv_;
  std::deque<std::shared_ptr<State>> waiting_;
  std::size_t idle_ = 0;
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

// What the client does with a recorder once logged in: search, play the
// first file, ask how far it got, stop. Returns how many files it found.
std::size_t RunClient(protocol::Socket socket) {
  Timing timing;
  timing.replyTimeoutMs = 5000;
  std::atomic<std::size_t> bytes{0};
  ConnectionEvents events;
  events.right = [](int) {};
  events.lost = [] {};
  events.data = [&bytes](long, const std::uint8_t*, std::size_t size) { bytes += size; };
  static KeptThreads threads;
  auto connection = linkwell::Connection::Resume(std::move(socket), timing, std::move(events),
                                                 kCipher, Keys(), kDeviceType, threads);
  const auto found = connection->Search(Search());
  if (found && !found->files.empty()) {
    protocol::PlayRequest play;
    play.endOffset = 1;
    if (connection->Play(play, kHandle)) connection->Percent(kHandle);
  }
  connection->Stop(kHandle);
  connection->Percent(kHandle);
  connection->Close();
  return found ? found->files.size() : 0;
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
  // What RunClient returned.
  std::size_t Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return !busy_; });
    return found_;
  }

 private:
  void Serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      cv_.wait(lock, [this] { return ending_ || busy_; });
      if (!busy_) return;
      protocol::Socket socket = std::move(socket_);
      lock.unlock();
      const std::size_t found = RunClient(std::move(socket));
      lock.lock();
      found_ = found;
      busy_ = false;
      cv_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  protocol::Socket socket_;
  bool busy_ = false;
  bool ending_ = false;
  std::size_t found_ = 0;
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

// One input against a fresh connection; the files the client's search
// found.
std::size_t RunInput(const std::uint8_t* data, std::size_t size) {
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
    if (peer.Read(frame) && frame.type == protocol::MessageType::SearchRequest) {
      if (peer.SendFrames(searchPart, searchBytes, protocol::Encode(OneFile())) &&
          peer.Read(frame) && frame.type == protocol::MessageType::PlayRequest)
        peer.SendFrames(playPart, playBytes, protocol::Encode(protocol::PlayResult{-1, 0}));
    }
    // The recorder goes away; the client then hangs up.
    ::shutdown(s.Fd(), SHUT_WR);
    while (peer.Read(frame)) {
    }
  }
  return client.Wait();
}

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
  // A session that carries no search through would leave every input at
  // its first frame.
  const std::string& twoFiles = seeds[2];
  if (RunInput(reinterpret_cast<const std::uint8_t*>(twoFiles.data()), twoFiles.size()) != 2) {
    std::fprintf(stderr, "linkwell_connection_fuzz: the resumed session answers no search\n");
    std::abort();
  }
  platform::AddSeedInputs(argc, argv, seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static InputRate rate;
  rate.Count();
  RunInput(data, size);
  return 0;
}
