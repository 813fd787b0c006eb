/*
 * Relays whole frames between clients and a recorder, and alters the recorder's side as the plan
 * says. Accept gives each connection a Record and a Link; PassUp and PassDown then run on a thread
 * each, or ReplayLogin runs alone in their place. Records outlive their connections, because
 * Foreign and ReplayLogin draw on the connection before. The mutex guards the records, links,
 * counts and the done flag, and is not held while frames are read or sent.
 */
#include "devices/protocol/testing/tamper_proxy.h"

#include <sys/socket.h>

#include <utility>

#include "devices/protocol/frame.h"

namespace protocol::testing {
namespace {

bool ReadExactly(int fd, std::uint8_t* out, std::size_t n) {
  while (n > 0) {
    const long got = ReceiveSome(fd, out, n);
    if (got <= 0) return false;
    out += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

// False at the end of the stream and on a length no frame may have.
bool ReadFrame(int fd, WireFrame& frame) {
  // The four length bytes stay at the front of the frame, so Send passes it on exactly as it came.
  frame.resize(4);
  if (!ReadExactly(fd, frame.data(), 4)) return false;
  std::uint32_t length = 0;
  // The length is little-endian, so the loop starts at the highest byte: 51 00 00 00 gives 0x51,
  // or 81 bytes to follow.
  for (int i = 3; i >= 0; --i) length = length << 8 | frame[static_cast<std::size_t>(i)];
  if (length == 0 || length > kMaxFrameLength) return false;
  frame.resize(4 + std::size_t{length});
  return ReadExactly(fd, frame.data() + 4, length);
}

// The type is the last header byte. ReadFrame refuses a length of 0, so a frame it returned has
// one.
MessageType TypeOf(const WireFrame& frame) {
  return static_cast<MessageType>(frame[kFrameHeaderSize - 1]);
}

bool Send(const Socket& socket, const WireFrame& frame) {
  return SendAll(socket.Fd(), frame.data(), frame.size());
}

}  // namespace

TamperProxy::TamperProxy(std::uint16_t recorderPort, Plan plan)
    : listener_(ListenTcp("127.0.0.1", 0)), recorderPort_(recorderPort), plan_(plan) {
  // Started in the body, when every member the thread uses has been built.
  acceptor_ = std::thread([this] { Accept(); });
}

TamperProxy::~TamperProxy() {
  // The order matters: the shutdown wakes accept, and once the acceptor is joined no link can be
  // added. The links are then moved out, since joining under the mutex would deadlock with threads
  // that need it to finish.
  listener_.Shutdown();
  acceptor_.join();
  std::vector<std::unique_ptr<Link>> links;
  {
    platform::LockGuard lock(mutex_);
    links.swap(links_);
  }
  for (const auto& link : links) {
    link->client.Shutdown();
    link->recorder.Shutdown();
  }
  for (const auto& link : links) {
    link->up.join();
    // A replayed connection has no down thread.
    if (link->down.joinable()) link->down.join();
  }
}

bool TamperProxy::Done() const {
  platform::LockGuard lock(mutex_);
  return done_;
}

int TamperProxy::Connections() const {
  platform::LockGuard lock(mutex_);
  return static_cast<int>(records_.size());
}

int TamperProxy::OpenConnections() const {
  platform::LockGuard lock(mutex_);
  return open_;
}

std::vector<std::uint8_t> TamperProxy::ClientBytes(int connection) const {
  platform::LockGuard lock(mutex_);
  if (connection < 0 || connection >= static_cast<int>(records_.size())) return {};
  return records_[static_cast<std::size_t>(connection)].fromClient;
}

void TamperProxy::Accept() {
  for (int index = 0;; ++index) {
    Socket client(::accept(listener_.Fd(), nullptr, nullptr));
    if (!client.Valid()) return;
    auto link = std::make_unique<Link>();
    link->index = index;
    link->client = std::move(client);
    const bool replay = plan_.action == Action::ReplayLogin && index == plan_.connection;
    // The port is read for each connection, so Redirect leaves existing ones alone. If the connect
    // fails, the invalid socket makes PassDown end at once and shut the client.
    if (!replay) link->recorder = ConnectTcp("127.0.0.1", recorderPort_.load(), 2000);
    // The Link lives on the heap, so this reference holds when links_ grows or the pointer moves
    // into it.
    Link& started = *link;
    platform::LockGuard lock(mutex_);
    // Added before the threads start, so that records_[index] exists when they look for it.
    records_.emplace_back();
    ++open_;
    if (replay) {
      started.up = std::thread([this, &started] { ReplayLogin(started); });
    } else {
      started.up = std::thread([this, &started] { PassUp(started); });
      started.down = std::thread([this, &started] { PassDown(started); });
    }
    links_.push_back(std::move(link));
  }
}

// Runs once per connection, from PassUp or ReplayLogin; PassDown leaves it out, or open_ would
// drop twice.
void TamperProxy::Closed() {
  platform::LockGuard lock(mutex_);
  --open_;
}

void TamperProxy::PassUp(Link& link) {
  WireFrame frame;
  while (ReadFrame(link.client.Fd(), frame)) {
    {
      // Recorded before it is sent, so ClientBytes already has the frame when the recorder reacts
      // to it. The element is looked up under the lock each time because a new connection may move
      // the records.
      platform::LockGuard lock(mutex_);
      std::vector<std::uint8_t>& bytes = records_[static_cast<std::size_t>(link.index)].fromClient;
      bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    if (!Send(link.recorder, frame)) break;
  }
  // Wakes PassDown if it is blocked reading from the recorder.
  link.recorder.Shutdown();
  link.client.Shutdown();
  Closed();
}

void TamperProxy::PassDown(Link& link) {
  const std::size_t index = static_cast<std::size_t>(link.index);
  bool loginSeen = false;
  int dataFrames = 0;
  WireFrame frame;
  while (ReadFrame(link.recorder.Fd(), frame)) {
    if (!loginSeen) {
      platform::LockGuard lock(mutex_);
      records_[index].login.push_back(frame);
      // Set after the push, so the login result is the last frame recorded.
      loginSeen = TypeOf(frame) == MessageType::LoginResult;
    }
    std::vector<WireFrame> out;
    // Only Data frames are counted. With dataFrame 2 the first passes, the second is the target,
    // and the third no longer matches.
    if (TypeOf(frame) == MessageType::Data && ++dataFrames == plan_.dataFrame) {
      {
        platform::LockGuard lock(mutex_);
        // Kept on every connection, not just the planned one, so that a later Foreign can use it.
        // The lock ends with this block because Tamper takes it again.
        records_[index].target = frame;
      }
      out = link.index == plan_.connection ? Tamper(link.index, std::move(frame))
                                           : std::vector<WireFrame>{std::move(frame)};
    } else {
      out.push_back(std::move(frame));
    }
    bool sent = true;
    // Stops at the first failed send. An empty list, as from Drop, leaves sent true and the
    // connection goes on.
    for (const WireFrame& f : out) sent = sent && Send(link.client, f);
    if (!sent) break;
  }
  link.client.Shutdown();
  link.recorder.Shutdown();
}

std::vector<WireFrame> TamperProxy::Tamper(int connection, WireFrame frame) {
  platform::LockGuard lock(mutex_);
  switch (plan_.action) {
    case Action::None:
    case Action::ReplayLogin:
      return {frame};
    case Action::FlipBit:
      done_ = true;
      // Header and size stay as they were, so the client still reads a complete Data frame: with
      // 80 bytes after the header, the one at offset 40 changes.
      frame[kFrameHeaderSize + (frame.size() - kFrameHeaderSize) / 2] ^= 0x04;
      return {frame};
    case Action::Drop:
      done_ = true;
      return {};
    case Action::Repeat:
      done_ = true;
      return {frame, frame};
    case Action::Foreign: {
      if (connection == 0) return {frame};
      const WireFrame& other = records_[static_cast<std::size_t>(connection) - 1].target;
      // The connection before has not reached its target yet; the frame passes and done_ stays
      // false.
      if (other.empty()) return {frame};
      done_ = true;
      return {other};
    }
    case Action::Inject:
      // A stream id, bytes and room for a tag: what a data frame looks like
      // to someone without the keys.
      done_ = true;
      return {EncodeFrame(MessageType::Data, std::vector<std::uint8_t>(80, 0x5A)), frame};
  }
  return {frame};
}

void TamperProxy::ReplayLogin(Link& link) {
  std::vector<WireFrame> login;
  {
    platform::LockGuard lock(mutex_);
    // A copy taken at the start: frames recorded for that connection later are not replayed.
    if (link.index > 0) login = records_[static_cast<std::size_t>(link.index) - 1].login;
  }
  std::size_t next = 0;
  WireFrame frame;
  while (ReadFrame(link.client.Fd(), frame)) {
    {
      platform::LockGuard lock(mutex_);
      std::vector<std::uint8_t>& bytes = records_[static_cast<std::size_t>(link.index)].fromClient;
      bytes.insert(bytes.end(), frame.begin(), frame.end());
      // Set before the send, so a client that has received a replayed frame finds Done true.
      if (next < login.size()) done_ = true;
    }
    // Once the recorded frames run out, the client's frames are still read and recorded but get no
    // answer.
    if (next < login.size() && !Send(link.client, login[next++])) break;
  }
  link.client.Shutdown();
  Closed();
}

}  // namespace protocol::testing
