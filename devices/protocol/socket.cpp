/*
 * Opens, accepts settings for and moves bytes over TCP sockets. ConnectTcp and ListenTcp try the
 * resolved addresses in order and return the first that works as an owning Socket, or an invalid
 * one. The transfer functions take the bare descriptor and leave its ownership alone; they repeat
 * calls that a signal interrupted and continue after partial sends.
 */
#include "devices/protocol/socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace protocol {

// Without the self check, Close would drop the very descriptor that is to be kept.
Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.Release();
  }
  return *this;
}

// From here on the caller has to close the descriptor; the destructor finds -1 and does nothing.
int Socket::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void Socket::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    // Makes a second Close harmless: the kernel may already have given the same number to another
    // file.
    fd_ = -1;
  }
}

void Socket::Shutdown() {
  // The descriptor stays open, so its number cannot be reused while another thread is still in a
  // call on it.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

namespace {

// Connects in non-blocking mode so that poll can bound the wait. The old flags come back only on
// success; after a failure the caller is expected to discard the descriptor.
bool ConnectWithTimeout(int fd, const sockaddr* addr, socklen_t len, int timeoutMs) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return false;
  int rc = ::connect(fd, addr, len);
  if (rc < 0 && errno != EINPROGRESS) return false;
  if (rc < 0) {
    if (WaitReady(fd, POLLOUT, timeoutMs) <= 0) return false;
    // A refused connection also ends the poll, so readiness alone does not mean connected;
    // SO_ERROR holds the outcome.
    int error = 0;
    socklen_t errorLen = sizeof(error);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &errorLen) < 0 || error != 0) return false;
  }
  return ::fcntl(fd, F_SETFL, flags) == 0;
}

}  // namespace

int WaitReady(int fd, short events, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    pollfd p{fd, events, 0};
    const int rc = ::poll(&p, 1, timeoutMs);
    // The count includes a descriptor that has only an error or hang-up to report, so 1 means that
    // the next call on it will not block, not that it will succeed.
    if (rc >= 0) return rc;
    if (errno != EINTR) return -1;
    // Going on to the deadline would turn the endless wait into one of 0 ms.
    if (timeoutMs < 0) continue;  // no deadline
    // A 2000 ms wait interrupted after 500 ms goes on with 1500; past the deadline a last poll
    // with 0 still picks up an event that is already there.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    timeoutMs = left > 0 ? static_cast<int>(left) : 0;
  }
}

Socket ConnectTcp(const std::string& host, std::uint16_t port, int timeoutMs) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) return Socket();
  Socket result;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    Socket s(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (!s.Valid()) continue;
    if (ConnectWithTimeout(s.Fd(), a->ai_addr, a->ai_addrlen, timeoutMs)) {
      // Small frames go out at once instead of waiting for earlier data to be acknowledged.
      const int one = 1;
      ::setsockopt(s.Fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
      result = std::move(s);
      break;
    }
  }
  ::freeaddrinfo(found);
  return result;
}

Socket ListenTcp(const std::string& address, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The address must be a numeric one, so no name lookup takes place. An empty address passes
  // nullptr, which AI_PASSIVE turns into the wildcard address.
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(address.empty() ? nullptr : address.c_str(), service.c_str(), &hints, &found) !=
      0) {
    return Socket();
  }
  Socket result;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    Socket s(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (!s.Valid()) continue;
    // Lets a restarted listener bind its port while old connections on it are still in TIME_WAIT.
    const int one = 1;
    ::setsockopt(s.Fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (::bind(s.Fd(), a->ai_addr, a->ai_addrlen) == 0 && ::listen(s.Fd(), SOMAXCONN) == 0) {
      result = std::move(s);
      break;
    }
  }
  ::freeaddrinfo(found);
  return result;
}

// Gives the port the kernel chose when ListenTcp was asked for port 0; returns 0 on failure or for
// another address family.
std::uint16_t LocalPort(const Socket& s) {
  sockaddr_storage addr{};
  socklen_t len = sizeof(addr);
  if (::getsockname(s.Fd(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  return 0;
}

bool SendAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    // With MSG_NOSIGNAL a closed peer gives an error here instead of a SIGPIPE that would end the
    // process.
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool SendAllParts(int fd, iovec* parts, int count) {
  while (count > 0) {
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = static_cast<std::size_t>(count);
    ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // Skips the parts sent whole, then trims the one cut short. With parts of 4 and 10 bytes and n
    // = 6, the first is passed, n becomes 2, and the second is left with its last 8 bytes.
    while (count > 0 && static_cast<std::size_t>(n) >= parts->iov_len) {
      n -= static_cast<ssize_t>(parts->iov_len);
      ++parts;
      --count;
    }
    if (count > 0) {
      parts->iov_base = static_cast<char*>(parts->iov_base) + n;
      parts->iov_len -= static_cast<std::size_t>(n);
    }
  }
  return true;
}

long ReceiveSome(int fd, void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, size, 0);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

}  // namespace protocol
