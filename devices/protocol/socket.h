// Small POSIX socket helpers shared by the device library, the simulators
// and the test peers; every call here carries on after a signal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct iovec;

namespace protocol {

// An owned file descriptor.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() { Close(); }
  Socket(Socket&& other) noexcept : fd_(other.Release()) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  int Fd() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release();
  void Close();
  // Wakes a thread blocked in recv or send on this socket.
  void Shutdown();

 private:
  int fd_ = -1;
};

// Connects to host (address or name) and port within timeoutMs; invalid on
// failure.
Socket ConnectTcp(const std::string& host, std::uint16_t port, int timeoutMs);
// Listens on address:port (port 0 = ephemeral); invalid on failure.
Socket ListenTcp(const std::string& address, std::uint16_t port);
std::uint16_t LocalPort(const Socket& s);
// Waits until fd is ready for events (POLLIN, POLLOUT) or timeoutMs passed;
// a signal does not end the wait early; a negative timeout waits for good.
// 1 ready, 0 timed out, -1 error.
int WaitReady(int fd, short events, int timeoutMs);
// Sends every byte; false on error or a closed peer.
bool SendAll(int fd, const void* data, std::size_t size);
// Sends every byte of the parts in one go where the socket takes them;
// the parts are used up on the way.
bool SendAllParts(int fd, iovec* parts, int count);
// Bytes received, 0 at end of stream, -1 on error.
long ReceiveSome(int fd, void* buffer, std::size_t size);

}  // namespace protocol
