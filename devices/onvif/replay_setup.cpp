// The SETUP of a replay: RTP interleaved on the RTSP connection, as most
// recorders take it, else over UDP unicast for the ones that answer the
// interleaved request with 461 Unsupported Transport (or set up UDP
// instead of the transport asked for).
#include <cstdlib>

#include "devices/onvif/replay.h"
#include "devices/onvif/udp_channel.h"

namespace onvif {
namespace {

constexpr const char* kRequire = "Require: onvif-replay";
constexpr int kUnsupportedTransport = 461;

// The first number of "key=a-b" (or "key=a") of a Transport header, and
// the second.
std::pair<std::optional<int>, std::optional<int>> TransportPair(const std::string& transport,
                                                                const std::string& key) {
  std::size_t pos = 0;
  while ((pos = transport.find(key + "=", pos)) != std::string::npos) {
    if (pos == 0 || transport[pos - 1] == ';') break;
    pos += key.size();
  }
  if (pos == std::string::npos) return {};
  char* end = nullptr;
  const long first = std::strtol(transport.c_str() + pos + key.size() + 1, &end, 10);
  std::pair<std::optional<int>, std::optional<int>> out{static_cast<int>(first), std::nullopt};
  if (*end == '-') out.second = static_cast<int>(std::strtol(end + 1, nullptr, 10));
  return out;
}

std::optional<std::uint16_t> Port(std::optional<int> value) {
  if (!value || *value <= 0 || *value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

}  // namespace

std::optional<ReplayResult> Replay::SetUp(const std::string& control,
                                          std::unique_ptr<MediaChannel>* channel, bool* overUdp,
                                          std::string* session) {
  auto tcp =
      rtsp_.Request("SETUP", control, {"Transport: RTP/AVP/TCP;unicast;interleaved=0-1", kRequire},
                    timing_.requestTimeoutMs);
  if (!tcp || (tcp->status != 200 && tcp->status != kUnsupportedTransport)) {
    return Refused(tcp, "SETUP");
  }
  const std::string transport = tcp->Header("transport");
  const auto interleaved = TransportPair(transport, "interleaved").first;
  // An answer that names no channel means the first; one that names client
  // ports set up UDP instead.
  const bool udpInstead = !interleaved && TransportPair(transport, "client_port").first;
  if (tcp->status == 200 && !udpInstead) {
    *channel = std::make_unique<InterleavedChannel>(rtsp_, interleaved.value_or(0));
    *overUdp = false;
    *session = tcp->Header("session");
    return std::nullopt;
  }
  auto udp = std::make_unique<UdpChannel>(rtsp_);
  if (!udp->Open()) return Ended(ReplayOutcome::kUnsupported, "over UDP: no pair of ports free");
  std::vector<std::string> headers = {
      "Transport: RTP/AVP;unicast;client_port=" + std::to_string(udp->RtpPort()) + "-" +
          std::to_string(udp->RtpPort() + 1),
      kRequire};
  // A recorder that set up something else keeps its session for the retry.
  const std::string tcpSession = tcp->Header("session");
  if (!tcpSession.empty())
    headers.push_back("Session: " + tcpSession.substr(0, tcpSession.find(';')));
  auto answer = rtsp_.Request("SETUP", control, headers, timing_.requestTimeoutMs);
  if (answer && answer->status != 200) {
    return Ended(ReplayOutcome::kNoTransport, "SETUP answered " + std::to_string(tcp->status) +
                                                  " and " + std::to_string(answer->status));
  }
  if (auto failed = Refused(answer, "SETUP")) return failed;
  const auto ports = TransportPair(answer->Header("transport"), "server_port");
  udp->AcceptPorts(Port(ports.first), ports.second ? Port(ports.second) : std::nullopt);
  *channel = std::move(udp);
  *overUdp = true;
  *session = answer->Header("session");
  return std::nullopt;
}

}  // namespace onvif
