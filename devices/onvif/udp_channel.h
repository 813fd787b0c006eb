// RTP and RTCP over UDP unicast (RFC 3550): a pair of sockets on an even
// port and the next, bound on the address the RTSP connection leaves from.
// Only datagrams from the recorder's address (and its ports, where its
// SETUP answer named them) count; the RTSP connection, which carries the
// keep-alives, is drained of their answers and watched for its end.
#pragma once

#include <sys/socket.h>

#include <optional>

#include "devices/onvif/media_channel.h"
#include "devices/protocol/socket.h"

namespace onvif {

class UdpChannel final : public MediaChannel {
 public:
  explicit UdpChannel(RtspClient& rtsp) : rtsp_(rtsp) {}

  // Binds the pair, once the RTSP connection is up; false when no pair was
  // free.
  bool Open();
  // The RTP port, even; RTCP is on the next.
  std::uint16_t RtpPort() const { return port_; }
  // The recorder's own ports, when its SETUP answer gave them.
  void AcceptPorts(std::optional<std::uint16_t> rtp, std::optional<std::uint16_t> rtcp);
  Got Next(int timeoutMs, std::vector<std::uint8_t>* packet) override;
  // Datagrams dropped for coming from someone else.
  std::uint64_t Foreign() const { return foreign_; }

 private:
  // Reads one datagram; true when it came from the recorder's address and,
  // if known, port.
  bool ReceiveFrom(const protocol::Socket& socket, std::optional<std::uint16_t> port,
                   std::vector<std::uint8_t>* packet);

  RtspClient& rtsp_;
  protocol::Socket rtp_;
  protocol::Socket rtcp_;
  std::uint16_t port_ = 0;
  sockaddr_storage recorder_{};
  std::optional<std::uint16_t> recorderRtp_;
  std::optional<std::uint16_t> recorderRtcp_;
  std::uint64_t foreign_ = 0;
  std::vector<std::uint8_t> buffer_;  // one datagram as it is read
};

}  // namespace onvif
