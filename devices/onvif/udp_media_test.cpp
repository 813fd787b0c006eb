// RTP over UDP: the reorder window and the socket pair that takes datagrams
// from the recorder alone.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <vector>

#include "devices/onvif/rtp_reorder.h"
#include "devices/onvif/rtsp_client.h"
#include "devices/onvif/udp_channel.h"
#include "devices/protocol/socket.h"

namespace onvif {
namespace {

TEST(RtpReorder, PutsPacketsBackInOrderAndCountsTheLost) {
  constexpr std::uint16_t kLate = RtpReorder::kWindow + 3;
  struct Case {
    const char* what;
    std::vector<std::uint16_t> arrive;
    std::vector<std::uint16_t> out;
    std::uint64_t lost;
  } cases[] = {
      {"in order", {1, 2, 3}, {1, 2, 3}, 0},
      {"pairs swapped", {1, 3, 2, 5, 4}, {1, 2, 3, 4, 5}, 0},
      {"one lost", {1, 2, 4, 5}, {1, 2, 4, 5}, 1},
      {"copies", {1, 2, 2, 3, 1}, {1, 2, 3}, 0},
      {"across the wrap", {65534, 0, 65535, 1}, {65534, 65535, 0, 1}, 0},
      // 2 is given up once the window has moved past it; when it comes after
      // all it is dropped.
      {"later than the window", {1, 3, kLate, 2}, {1, 3, kLate}, kLate - 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint16_t> out;
    RtpReorder reorder([&](const std::vector<std::uint8_t>& packet) {
      out.push_back(static_cast<std::uint16_t>((packet[0] << 8) | packet[1]));
    });
    for (std::uint16_t s : c.arrive) {
      reorder.Push(s, {static_cast<std::uint8_t>(s >> 8), static_cast<std::uint8_t>(s)});
    }
    reorder.Flush();
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(reorder.Lost(), c.lost);
  }
}

protocol::Socket UdpFrom(std::uint16_t port) {
  protocol::Socket s(socket(AF_INET, SOCK_DGRAM, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s.Fd(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) s.Close();
  return s;
}

void SendTo(const protocol::Socket& from, const char* address, std::uint16_t port, char byte) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, address, &a.sin_addr);
  ASSERT_EQ(sendto(from.Fd(), &byte, 1, 0, reinterpret_cast<sockaddr*>(&a), sizeof a), 1);
}

// The recorder is 127.0.0.1, sending RTP from the port its SETUP answer
// named; datagrams from its other ports or from another address are
// dropped, and the end of the RTSP connection ends the stream.
TEST(UdpChannel, TakesDatagramsFromTheRecorderAlone) {
  protocol::Socket listener = protocol::ListenTcp("127.0.0.1", 0);
  ASSERT_TRUE(listener.Valid());
  RtspClient rtsp("", "");
  ASSERT_TRUE(rtsp.Connect({"127.0.0.1", protocol::LocalPort(listener), ""}, 2000));
  protocol::Socket accepted(accept(listener.Fd(), nullptr, nullptr));
  UdpChannel channel(rtsp);
  ASSERT_TRUE(channel.Open());
  EXPECT_EQ(channel.RtpPort() % 2, 0);
  protocol::Socket recorderRtp = UdpFrom(0);
  protocol::Socket otherPort = UdpFrom(0);
  // Loopback takes every 127/8 address: another host, as far as the
  // channel can tell.
  protocol::Socket foreign(socket(AF_INET, SOCK_DGRAM, 0));
  sockaddr_in other{};
  other.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.2", &other.sin_addr);
  ASSERT_EQ(bind(foreign.Fd(), reinterpret_cast<sockaddr*>(&other), sizeof other), 0);
  channel.AcceptPorts(protocol::LocalPort(recorderRtp), std::nullopt);

  SendTo(foreign, "127.0.0.1", channel.RtpPort(), 'f');
  SendTo(otherPort, "127.0.0.1", channel.RtpPort(), 'o');
  SendTo(recorderRtp, "127.0.0.1", channel.RtpPort(), 'r');
  std::vector<std::uint8_t> packet;
  EXPECT_EQ(channel.Next(2000, &packet), MediaChannel::Got::kRtp);
  EXPECT_EQ(packet, std::vector<std::uint8_t>{'r'});
  SendTo(otherPort, "127.0.0.1", static_cast<std::uint16_t>(channel.RtpPort() + 1), 'c');
  // RTCP from any of the recorder's ports, as it named none for it.
  EXPECT_EQ(channel.Next(2000, &packet), MediaChannel::Got::kRtcp);
  EXPECT_EQ(packet, std::vector<std::uint8_t>{'c'});
  EXPECT_EQ(channel.Foreign(), 2u);

  SendTo(foreign, "127.0.0.1", channel.RtpPort(), 'f');
  EXPECT_EQ(channel.Next(100, &packet), MediaChannel::Got::kTimeout);
  accepted.Close();
  EXPECT_EQ(channel.Next(2000, &packet), MediaChannel::Got::kClosed);
}

}  // namespace
}  // namespace onvif
