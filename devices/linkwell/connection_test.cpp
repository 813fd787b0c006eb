// The connection against a scripted recorder that logs the client in and
// then answers requests late or wrongly.
#include "devices/linkwell/connection.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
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

// Runs real client connections against recorders played by threads of the test itself, and checks
// that a late, unasked, mismatched or malformed reply ends the connection. The first three tests
// use ScriptedRecorder, which listens on loopback, does the login and then hands its Peer to the
// test's script; the first two reach it through Client, which records the lost event. The last
// test speaks the start of the login by hand over a socket pair, because it needs costs and keys
// that a proper login would not offer. Recorders wait for the client to hang up, so a connection
// has to end before its recorder is joined.
class CryptoEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(protocol::InitCrypto()); }
};
// Registered during static initialization, so that SetUp runs before the first test. GoogleTest
// owns the environment and deletes it.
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
  // Port 0 lets the system pick a free port, which Port() reads back. The thread starts in the
  // body, once the listener and the script it uses are in place.
  explicit ScriptedRecorder(std::function<void(Peer&)> script)
      : listener_(protocol::ListenTcp("127.0.0.1", 0)), script_(std::move(script)) {
    thread_ = std::thread([this] { Serve(); });
  }
  // The shutdown wakes an accept that no client ever reached. With a client connected, the join
  // lasts until that client hangs up, so tests declare the recorder before the client, which is
  // then destroyed first.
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
    // Returning here would close the socket, and the client would report lost because the recorder
    // went away, not because it rejected a reply itself.
    while (peer.Read(frame)) {
    }
  }

  protocol::Socket listener_;
  std::function<void(Peer&)> script_;
  std::thread thread_;
};

// The record type is the caller's mark, telling one reply from another.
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

// The lost callback writes to this object from the receive thread. The destructor's Close waits
// for that thread, so no callback runs once the members go.
struct Client {
  std::atomic<bool> lost{false};
  std::shared_ptr<Connection> connection;

  explicit Client(std::uint16_t port) {
    Timing timing;
    // Short, since a test that provokes the time-out has to sit through it.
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
    return connection && connection->Login(1, "u", "pw", {}, result, &failure, nullptr);
  }
};

TEST(Connection, AReplyTooLateEndsTheConnectionInsteadOfAnsweringTheNextRequest) {
  // Answers each search only when the next one comes: the answer to
  // channel 0 (type 1) would then be taken for channel 1's.
  ScriptedRecorder recorder([](Peer& peer) {
    protocol::Frame frame;
    std::uint16_t type = 1;
    // The first search is swallowed. From then on each frame read releases the answer owed to the
    // one before: channel 1's request would bring type 1, meant for channel 0.
    if (!peer.Read(frame)) return;
    while (peer.Read(frame)) peer.Send(protocol::Encode(OneFile(type++)));
  });
  Client client(recorder.Port());
  ASSERT_TRUE(client.Login());
  // Gives up after 300 ms without a reply, which has to close the connection as well.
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
           // The frame itself is whole, with a length that fits its payload; it is the payload
           // that ends too early for a search result.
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
    // Once lost, a connection has to refuse further requests too.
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
  // -1 until the callback has run, then 1 if its search got a result and 0 if it failed.
  std::atomic<int> fromCallback{-1};
  // That is 10000 ms, while the wait for the callback below allows 5000, so a search that sat out
  // its time-out would fail the test.
  Timing timing;  // the system's reply time-out, which a wait would hit
  ConnectionEvents events;
  // The receive thread runs before Open's result is assigned; the callback reads connection only
  // after this flag is set.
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
  ASSERT_TRUE(connection->Login(1, "u", "pw", {}, result, &failure, nullptr));
  EXPECT_EQ(failure, LINKWELL_LOGIN_OK);
  ASSERT_TRUE(WaitFor([&] { return fromCallback >= 0; }, 5000));
  EXPECT_EQ(fromCallback, 0);
  // The connection is still good for its callers.
  auto files = connection->Search(Channel(0));
  ASSERT_TRUE(files);
  EXPECT_EQ(files->files.size(), 1u);
  // Ends the receive thread while the variables its callback refers to still exist.
  connection->Close();
}

// A fake recorder that answers the Hello with a cost and a key of its
// choosing: the client gives up before it hashes anything when either is
// not what it accepts, and sends no share.
TEST(Connection, ARecorderAskingTooMuchOrShowingAnotherKeyGetsNoShare) {
  const protocol::RecorderKey shown = protocol::testing::TestIdentity().Key();
  protocol::RecorderKey other = shown;
  // One flipped bit is enough to make a different key.
  other[0] ^= 1;
  const protocol::PasswordCost stored = protocol::StoredCost();
  struct Case {
    const char* what;
    protocol::PasswordCost asked;
    // An empty policy pins no key and takes StoredCost() as the limit. The cases one pass or twice
    // the memory above it exceed one limit each, so both must be checked separately.
    LoginPolicy policy;
    int failure;  // LINKWELL_LOGIN_OK: the share is sent
  } cases[] = {
      {"what our verifiers cost", protocol::TestCost(), {}, LINKWELL_LOGIN_OK},
      {"the most a verifier may cost", {16, 256ull << 20}, {}, LINKWELL_LOGIN_COST_REFUSED},
      {"one pass more", {stored.opslimit + 1, stored.memlimit}, {}, LINKWELL_LOGIN_COST_REFUSED},
      {"more memory", {stored.opslimit, stored.memlimit * 2}, {}, LINKWELL_LOGIN_COST_REFUSED},
      {"above a lower limit",
       stored,
       {std::nullopt, protocol::TestCost()},
       LINKWELL_LOGIN_COST_REFUSED},
      {"the pinned key", protocol::TestCost(), {shown, stored}, LINKWELL_LOGIN_OK},
      {"another key than the pinned one",
       protocol::TestCost(),
       {other, stored},
       LINKWELL_LOGIN_WRONG_RECORDER},
  };
  for (const auto& c : cases) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    protocol::Socket recorderEnd(ends[0]);
    std::atomic<bool> shareSent{false};
    std::thread recorder([&] {
      protocol::FrameReader reader(recorderEnd.Fd());
      protocol::FrameWriter writer(recorderEnd.Fd());
      protocol::Frame frame;
      if (!reader.Next(frame) || frame.type != protocol::MessageType::Hello) return;
      protocol::HelloReply reply;
      reply.cost = c.asked;
      reply.recorderKey = shown;
      writer.Send(protocol::Encode(reply));
      // Blocks until the client sends a frame or hangs up; a refusal shows as the hang-up.
      shareSent = reader.Next(frame) && frame.type == protocol::MessageType::Share;
      recorderEnd.Shutdown();  // no answer: the client need not wait for one
    });
    // The peak never falls, so its growth over the login shows memory taken even if already freed.
    // The 32 * 1024 KiB allowed below is 32 MiB, against 256 MiB asked in the largest case.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    auto connection = Connection::Over(protocol::Socket(ends[1]), Timing{}, {});
    protocol::LoginResult result;
    int failure = -1;
    std::optional<protocol::RecorderKey> key;
    // False in the accepted cases too, as the recorder hangs up after the share.
    EXPECT_FALSE(connection->Login(1, "u", "pw", c.policy, result, &failure, &key)) << c.what;
    // Comes before Close, so a refusing Login has to end the connection itself or the recorder
    // would keep waiting for a frame.
    recorder.join();
    connection->Close();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // The key is reported even when the login is refused because of it.
    EXPECT_EQ(key, shown) << c.what;
    if (c.failure == LINKWELL_LOGIN_OK) {
      EXPECT_TRUE(shareSent) << c.what;
    } else {
      EXPECT_EQ(failure, c.failure) << c.what;
      EXPECT_FALSE(shareSent) << c.what;
      // Nothing of the asked memory was taken (the peak in KiB).
      EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32 * 1024) << c.what;
    }
  }
}

}  // namespace
}  // namespace linkwell
