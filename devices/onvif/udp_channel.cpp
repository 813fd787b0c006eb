/*
 * Receives RTP and RTCP on a pair of neighbouring UDP ports while the RTSP connection stays open
 * beside them. Open binds the pair on the local address of that connection and remembers the
 * peer's address; AcceptPorts then narrows the source ports. Next waits on all three sockets at
 * once and passes on only datagrams from the remembered host. The end of the RTSP connection ends
 * the channel too.
 */
#include "devices/onvif/udp_channel.h"

#include <netinet/in.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace onvif {
namespace {

// The recorder sends as fast as it can (Rate-Control: no): a deep receive
// buffer rides out the moments the replay's thread is busy writing.
constexpr int kReceiveBuffer = 4 * 1024 * 1024;
constexpr int kBindAttempts = 32;
// Larger than any UDP payload, so recvfrom never cuts a datagram short.
constexpr std::size_t kMaxDatagram = 65536;

std::uint16_t PortOf(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
}

void SetPort(sockaddr_storage* a, std::uint16_t port) {
  if (a->ss_family == AF_INET6) {
    reinterpret_cast<sockaddr_in6*>(a)->sin6_port = htons(port);
  } else {
    reinterpret_cast<sockaddr_in*>(a)->sin_port = htons(port);
  }
}

// Compares addresses only; ports are checked separately, as they may be unknown.
bool SameHost(const sockaddr_storage& a, const sockaddr_storage& b) {
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET6) {
    return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                       &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr, sizeof(in6_addr)) == 0;
  }
  return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr ==
         reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
}

socklen_t SizeOf(const sockaddr_storage& a) {
  return a.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// The address is a copy, so setting the port leaves the caller's untouched. A failed bind returns
// a closed socket, which callers detect with Valid().
protocol::Socket BoundUdp(sockaddr_storage address, std::uint16_t port) {
  protocol::Socket s(socket(address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!s.Valid()) return s;
  // As root the system's cap on buffers does not apply.
  if (setsockopt(s.Fd(), SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBuffer, sizeof kReceiveBuffer) != 0) {
    setsockopt(s.Fd(), SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
  }
  SetPort(&address, port);
  if (bind(s.Fd(), reinterpret_cast<const sockaddr*>(&address), SizeOf(address)) != 0) s.Close();
  return s;
}

}  // namespace

// Port 0 lets the system choose. RTP needs an even port with RTCP on the next one: 50001 is passed
// over, 50000 is kept if 50001 can be bound too. Otherwise another attempt starts, up to
// kBindAttempts. The members change only once both sockets are bound.
bool UdpChannel::Open() {
  sockaddr_storage local{};
  if (!rtsp_.Addresses(&local, &recorder_)) return false;
  for (int attempt = 0; attempt < kBindAttempts; ++attempt) {
    protocol::Socket rtp = BoundUdp(local, 0);
    if (!rtp.Valid()) return false;
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    if (getsockname(rtp.Fd(), reinterpret_cast<sockaddr*>(&bound), &size) != 0) return false;
    const std::uint16_t port = PortOf(bound);
    if (port % 2 != 0 || port == 65534) continue;
    protocol::Socket rtcp = BoundUdp(local, static_cast<std::uint16_t>(port + 1));
    if (!rtcp.Valid()) continue;
    rtp_ = std::move(rtp);
    rtcp_ = std::move(rtcp);
    port_ = port;
    return true;
  }
  return false;
}

// An empty port means that any source port on the recorder's host is accepted.
void UdpChannel::AcceptPorts(std::optional<std::uint16_t> rtp, std::optional<std::uint16_t> rtcp) {
  recorderRtp_ = rtp;
  recorderRtcp_ = rtcp;
}

// False means nothing to deliver: either the read failed or the datagram came from elsewhere, in
// which case it is consumed and counted in foreign_. The packet is left untouched then.
bool UdpChannel::ReceiveFrom(const protocol::Socket& socket, std::optional<std::uint16_t> port,
                             std::vector<std::uint8_t>* packet) {
  sockaddr_storage from{};
  socklen_t size = sizeof from;
  buffer_.resize(kMaxDatagram);
  const ssize_t n = recvfrom(socket.Fd(), buffer_.data(), buffer_.size(), MSG_DONTWAIT,
                             reinterpret_cast<sockaddr*>(&from), &size);
  if (n < 0) return false;
  if (!SameHost(from, recorder_) || (port && PortOf(from) != *port)) {
    ++foreign_;
    return false;
  }
  packet->assign(buffer_.begin(), buffer_.begin() + n);
  return true;
}

MediaChannel::Got UdpChannel::Next(int timeoutMs, std::vector<std::uint8_t>* packet) {
  using Clock = std::chrono::steady_clock;
  // A fixed deadline keeps foreign datagrams and interrupted polls from extending the wait, since
  // each pass polls only for the time left.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    pollfd fds[3] = {
        {rtsp_.Descriptor(), POLLIN, 0}, {rtp_.Fd(), POLLIN, 0}, {rtcp_.Fd(), POLLIN, 0}};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // The cast truncates toward zero, so a timeout of 0 still polls once.
    if (left < 0) return Got::kTimeout;
    const int ready = poll(fds, 3, static_cast<int>(left));
    if (ready == 0) return Got::kTimeout;
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Got::kClosed;
    }
    // Any event counts here, as poll reports hang-ups and errors without being asked. RTSP input
    // is drained first, or it would keep waking the poll.
    if (fds[0].revents != 0 && !rtsp_.Drain()) return Got::kClosed;
    // When both sockets are ready RTP goes first; RTCP stays queued for a later call.
    if ((fds[1].revents & POLLIN) && ReceiveFrom(rtp_, recorderRtp_, packet)) return Got::kRtp;
    if ((fds[2].revents & POLLIN) && ReceiveFrom(rtcp_, recorderRtcp_, packet)) return Got::kRtcp;
  }
}

}  // namespace onvif
