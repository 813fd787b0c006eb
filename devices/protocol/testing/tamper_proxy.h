// A man in the middle for tests: listens on loopback, connects each client
// it accepts to a recorder and passes the frames of both ways on whole, as
// they travel (length, type, payload, and once sealed the tag). On one
// connection it does one thing to the recorder's frames, as someone on the
// path without the keys could.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "devices/protocol/socket.h"
#include "platform/sync.h"

namespace protocol::testing {

// A frame as it travels on the wire.
using WireFrame = std::vector<std::uint8_t>;

class TamperProxy {
 public:
  enum class Action {
    None,     // everything passes
    FlipBit,  // one bit in the middle of the target data frame changed
    Drop,     // the target data frame left out
    Repeat,   // the target data frame sent twice
    Foreign,  // the target data frame of the connection before in its place
    Inject,   // a made-up data frame sent before the target
    // The connection never reaches the recorder: each frame the client sends
    // is answered with the next recorder frame of the login of the
    // connection before, as it was recorded.
    ReplayLogin,
  };
  struct Plan {
    Action action = Action::None;
    int connection = 0;  // which accepted connection (from 0)
    int dataFrame = 2;   // the target: this data frame (from 1) of the recorder
  };

  TamperProxy(std::uint16_t recorderPort, Plan plan);
  ~TamperProxy();
  TamperProxy(const TamperProxy&) = delete;
  TamperProxy& operator=(const TamperProxy&) = delete;

  std::uint16_t Port() const { return LocalPort(listener_); }
  // Connections accepted from now on go to the recorder on this port, as a
  // forwarder on the path might send them.
  void Redirect(std::uint16_t recorderPort) { recorderPort_ = recorderPort; }
  // Whether the plan's action was done (Foreign needs the connection before
  // to have passed its target first).
  bool Done() const;
  // Connections accepted so far, and those of them neither end has closed.
  int Connections() const;
  int OpenConnections() const;
  // Everything the client sent on that connection.
  std::vector<std::uint8_t> ClientBytes(int connection) const;

 private:
  // What is kept of each connection, by its number.
  struct Record {
    std::vector<std::uint8_t> fromClient;
    std::vector<WireFrame> login;  // the recorder's frames up to its login result
    WireFrame target;              // the recorder's target data frame
  };
  struct Link {
    int index = 0;
    Socket client;
    Socket recorder;
    std::thread up;
    std::thread down;
  };

  void Accept();
  void PassUp(Link& link);
  void PassDown(Link& link);
  void ReplayLogin(Link& link);
  // What goes to the client in place of the target frame.
  std::vector<WireFrame> Tamper(int connection, WireFrame frame);
  void Closed();

  Socket listener_;
  std::atomic<std::uint16_t> recorderPort_;
  const Plan plan_;
  mutable platform::Mutex mutex_;
  std::vector<Record> records_ GUARDED_BY(mutex_);
  std::vector<std::unique_ptr<Link>> links_ GUARDED_BY(mutex_);
  int open_ GUARDED_BY(mutex_) = 0;
  bool done_ GUARDED_BY(mutex_) = false;
  std::thread acceptor_;
};

}  // namespace protocol::testing
