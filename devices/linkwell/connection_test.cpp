// The connection against a scripted recorder that logs the client in and
// then answers requests late or wrongly.
#include "devices/linkwell/connection.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "devices/linkwell/linkwell_api.h"
#include "devices/protocol/auth.h"
#include "devices/protocol/socket.h"
#include "devices/protocol/testing/test_login.h"
#include "platform/testing/wait_for.h"

namespace linkwell {
namespace {

class CryptoEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(protocol::InitCrypto()); }
};
const auto* const kCrypto = ::testing::AddGlobalTestEnvironment(new CryptoEnvironment);

using platform::testing::WaitFor;

// The recorder's end of one connection.
class Peer {
 public:
  explicit Peer(int fd) : reader_(fd), writer_(fd) {}
  bool Read(protocol::Frame& frame) { return reader_.Next(frame); }
  void Send(const std::vector<std::uint8_t>& frame) { writer_.Send(frame); }
  std::optional<protocol::Hello> Login(const protocol::Verifier& v) {
    return protocol::testing::AcceptLogin(reader_, writer_, v);
  }

 private:
  protocol::FrameReader reader_;
  protocol::FrameWriter writer_;
};

// Accepts one client, logs it in with password "pw", then runs the script
// until it returns, and waits for the client to hang up.
class ScriptedRecorder {
 public:
  explicit ScriptedRecorder(std::function<void(Peer&)> script)
      : listener_(protocol::ListenTcp("127.0.0.1", 0)), script_(std::move(script)) {
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedRecorder() {
    listener_.Shutdown();
    thread_.join();
  }
  std::uint16_t Port() const { return protocol::LocalPort(listener_); }

 private:
  void Serve() {
    protocol::Socket s(::accept(listener_.Fd(), nullptr, nullptr));
    if (!s.Valid()) return;
    Peer peer(s.Fd());
    protocol::Frame frame;
    const auto login = peer.Login(*protocol::MakeVerifier("u", "pw", protocol::TestCost()));
    if (!login) return;
    peer.Send(protocol::Encode(protocol::LoginResult{true, login->deviceType, {"A", "B"}}));
    script_(peer);
    while (peer.Read(frame)) {
    }
  }

  protocol::Socket listener_;
  std::function<void(Peer&)> script_;
  std::thread thread_;
};

protocol::SearchResult OneFile(std::uint16_t recordType) {
  protocol::SearchResult r;
  protocol::RecordEntry e;
  e.recordType = recordType;
  e.start.wYear = e.end.wYear = 2026;
  e.start.wMonth = e.end.wMonth = 12;
  e.start.wDay = e.end.wDay = 18;
  e.end.wHour = 1;
  r.files.push_back(e);
  return r;
}

protocol::SearchRequest Channel(std::uint16_t channel) {
  protocol::SearchRequest r;
  r.channel = channel;
  r.recordType = 255;
  r.from.wYear = r.to.wYear = 2026;
  r.from.wMonth = r.to.wMonth = 12;
  r.from.wDay = r.to.wDay = 18;
  r.to.wHour = 23;
  return r;
}

struct Client {
  std::atomic<bool> lost{false};
  std::shared_ptr<Connection> connection;

  explicit Client(std::uint16_t port) {
    Timing timing;
    timing.replyTimeoutMs = 300;
    ConnectionEvents events;
    events.lost = [this] { lost = true; };
    connection = Connection::Open("127.0.0.1", port, timing, std::move(events));
  }
  ~Client() {
    if (connection) connection->Close();
  }
  bool Login() {
    protocol::LoginResult result;
    int failure = -1;
    return connection && connection->Login(1, "u", "pw", result, &failure);
  }
};

TEST(Connection, AReplyTooLateEndsTheConnectionInsteadOfAnsweringTheNextRequest) {
  // Answers each search only when the next one comes: the answer to
  // channel 0 (type 1) would then be taken for channel 1's.
  ScriptedRecorder recorder([](Peer& peer) {
    protocol::Frame frame;
    std::uint16_t type = 1;
    if (!peer.Read(frame)) return;
    while (peer.Read(frame)) peer.Send(protocol::Encode(OneFile(type++)));
  });
  Client client(recorder.Port());
  ASSERT_TRUE(client.Login());
  EXPECT_FALSE(client.connection->Search(Channel(0)));
  EXPECT_FALSE(client.connection->Search(Channel(1)));
  EXPECT_TRUE(WaitFor([&] { return client.lost.load(); }));
}

TEST(Connection, UnaskedOrMalformedRepliesEndTheConnection) {
  struct Case {
    const char* what;
    std::function<void(Peer&)> script;
    bool search;  // whether the client asks for a search first
  } cases[] = {
      {"unasked search result", [](Peer& peer) { peer.Send(protocol::Encode(OneFile(1))); }, false},
      {"unasked play result",
       [](Peer& peer) {
         peer.Send(protocol::Encode(protocol::PlayResult{1, 100}));
       },
       false},
      {"search answered with a play result",
       [](Peer& peer) {
         protocol::Frame frame;
         if (peer.Read(frame)) peer.Send(protocol::Encode(protocol::PlayResult{1, 100}));
       },
       true},
      {"search result cut short",
       [](Peer& peer) {
         protocol::Frame frame;
         if (peer.Read(frame)) {
           peer.Send(protocol::EncodeFrame(protocol::MessageType::SearchResult, {1, 0, 2, 0}));
         }
       },
       true},
  };
  for (const auto& c : cases) {
    ScriptedRecorder recorder(c.script);
    Client client(recorder.Port());
    ASSERT_TRUE(client.Login()) << c.what;
    if (c.search) {
      EXPECT_FALSE(client.connection->Search(Channel(0))) << c.what;
    }
    EXPECT_TRUE(WaitFor([&] { return client.lost.load(); })) << c.what;
    EXPECT_FALSE(client.connection->Search(Channel(0))) << c.what;
  }
}

TEST(Connection, RequestsFromItsOwnReceiveThreadFailAtOnce) {
  ScriptedRecorder recorder([](Peer& peer) {
    peer.Send(protocol::Encode(protocol::RightNotice{1}));
    protocol::Frame frame;
    while (peer.Read(frame)) peer.Send(protocol::Encode(OneFile(2)));
  });
  std::shared_ptr<Connection> connection;
  std::atomic<int> fromCallback{-1};
  Timing timing;  // the system's reply time-out, which a wait would hit
  ConnectionEvents events;
  std::atomic<bool> ready{false};
  events.right = [&](int) {
    while (!ready) std::this_thread::yield();
    fromCallback = connection->Search(Channel(0)) ? 1 : 0;
  };
  connection = Connection::Open("127.0.0.1", recorder.Port(), timing, std::move(events));
  ASSERT_TRUE(connection);
  ready = true;
  protocol::LoginResult result;
  int failure = -1;
  ASSERT_TRUE(connection->Login(1, "u", "pw", result, &failure));
  EXPECT_EQ(failure, LINKWELL_LOGIN_OK);
  ASSERT_TRUE(WaitFor([&] { return fromCallback >= 0; }, 5000));
  EXPECT_EQ(fromCallback, 0);
  // The connection is still good for its callers.
  auto files = connection->Search(Channel(0));
  ASSERT_TRUE(files);
  EXPECT_EQ(files->files.size(), 1u);
  connection->Close();
}

}  // namespace
}  // namespace linkwell
