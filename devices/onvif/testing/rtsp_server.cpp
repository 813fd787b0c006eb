/*
 * Replays a clip over RTSP in the ONVIF replay manner, with faults a test can switch on. The
 * listener runs Serve on a thread per connection; Serve parses requests, checks the digest and the
 * Require header, and turns the clock range of a PLAY into frame numbers. SendFrames then packs
 * those frames into RTP, either interleaved on the RTSP connection or over UDP. It runs on the
 * same thread, so Serve reads no further request until it returns. Credentials and faults are
 * copied under mutex_ once per request, so a change does not touch a PLAY already running.
 */
#include "devices/onvif/testing/rtsp_server.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>

#include "devices/onvif/rtp_packet.h"
#include "devices/onvif/rtsp_client.h"
#include "devices/onvif/ws_security.h"
#include "devices/protocol/socket.h"
#include "platform/civil_time.h"
#include "platform/text.h"

namespace onvif::testing {
namespace {

constexpr const char* kRealm = "replay";
constexpr const char* kNonce = "5e1f0a7c";
constexpr std::uint32_t kTimestampBase = 0xFFFF0000u;  // wraps a few seconds in
// The longest NAL unit sent in one packet and the longest slice of a fragmented one; RTP and
// fragment headers come on top.
constexpr std::size_t kMaxPayload = 1200;

bool SendText(int fd, const std::string& text) {
  return protocol::SendAll(fd, text.data(), text.size());
}

// Converts to seconds since the epoch, in UTC. For "20240102T030405Z" it adds 3 * 3600 + 4 * 60 +
// 5 = 11045 to that day's midnight. What follows the seconds is ignored, so a fraction is dropped;
// a shorter text gives nothing.
std::optional<std::int64_t> ClockTime(const std::string& s) {
  // YYYYMMDDTHHMMSSZ
  if (s.size() < 16 || s[8] != 'T') return std::nullopt;
  auto n = [&](std::size_t pos, std::size_t len) { return std::stoi(s.substr(pos, len)); };
  return platform::DaysFromCivil(n(0, 4), n(4, 2), n(6, 2)) * 86400 + std::int64_t{n(9, 2)} * 3600 +
         std::int64_t{n(11, 2)} * 60 + n(13, 2);
}

}  // namespace

TestRtspServer::TestRtspServer(VideoClip clip, std::int64_t start)
    : clip_(std::move(clip)), start_(start) {
  // Serve reads clip_ and start_ without a lock, so they are set before the first connection can
  // arrive.
  listener_.Start([this](int fd) { Serve(fd); });
}

TestRtspServer::~TestRtspServer() {
  // Joins the connection threads before the members they use are destroyed.
  listener_.Stop();
}

// Applies from the next request on, also on open connections; an empty user turns the check off.
void TestRtspServer::RequireDigest(const std::string& user, const std::string& password) {
  platform::LockGuard lock(mutex_);
  user_ = user;
  password_ = password;
}

void TestRtspServer::SetFaults(const RtspFaults& faults) {
  platform::LockGuard lock(mutex_);
  faults_ = faults;
}

std::string TestRtspServer::Url() const {
  return "rtsp://127.0.0.1:" + std::to_string(listener_.port()) + "/replay/RecYard";
}

// Looks in the latest PLAY, even one that was refused. The name must match as stored; Serve itself
// looks names up in lower case.
std::string TestRtspServer::LastPlayHeader(const std::string& name) {
  platform::LockGuard lock(mutex_);
  for (const auto& [k, v] : lastPlay_) {
    if (k == name) return v;
  }
  return {};
}

// The frames chosen for the latest accepted PLAY, both ends included. It is set before sending, so
// a fault may have cut the sending short.
std::pair<std::size_t, std::size_t> TestRtspServer::LastSent() {
  platform::LockGuard lock(mutex_);
  return lastSent_;
}

// Sends frames first to last, both included, and gives up at the first failed send. Sequence
// numbers start at 1000 again in each call.
void TestRtspServer::SendFrames(int fd, std::size_t first, std::size_t last,
                                const RtspFaults& faults,
                                std::optional<std::pair<int, std::uint16_t>> udp) {
  std::uint16_t sequence = 1000;
  // Counts frames rather than packets, and wraps from 255 to 0.
  std::uint8_t cseq = 0;
  // A packet on channel 0 (RTP) or 1 (RTCP).
  auto emit = [&](const std::vector<std::uint8_t>& p, std::uint8_t channel) {
    if (udp) {
      sockaddr_in to{};
      to.sin_family = AF_INET;
      // The channel doubles as port offset: RTP goes to the client's port, RTCP to the one above.
      to.sin_port = htons(static_cast<std::uint16_t>(udp->second + channel));
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      return sendto(udp->first, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&to),
                    sizeof to) == static_cast<ssize_t>(p.size());
    }
    // Interleaved framing: '$', the channel, then the length in two bytes, high byte first. 1220
    // bytes give 0x04 0xC4.
    std::vector<std::uint8_t> frame = {'$', channel, static_cast<std::uint8_t>(p.size() >> 8),
                                       static_cast<std::uint8_t>(p.size() & 0xFF)};
    frame.insert(frame.end(), p.begin(), p.end());
    return protocol::SendAll(fd, frame.data(), frame.size());
  };
  auto packet = [&](const std::vector<std::uint8_t>& payload, bool marker, std::uint32_t ts,
                    std::uint64_t ntp, bool key) {
    // 0x90 is RTP version 2 with the extension bit set, and 96 is the payload type announced in
    // the SDP. After the timestamp come the SSRC and the extension header 0xABAC, whose length of
    // 3 counts 32-bit words: 8 bytes of NTP time and the 4 bytes after it.
    std::vector<std::uint8_t> p = {0x90,
                                   static_cast<std::uint8_t>((marker ? 0x80 : 0) | 96),
                                   static_cast<std::uint8_t>(sequence >> 8),
                                   static_cast<std::uint8_t>(sequence & 0xFF),
                                   static_cast<std::uint8_t>(ts >> 24),
                                   static_cast<std::uint8_t>(ts >> 16),
                                   static_cast<std::uint8_t>(ts >> 8),
                                   static_cast<std::uint8_t>(ts),
                                   0x12,
                                   0x34,
                                   0x56,
                                   0x78,
                                   0xAB,
                                   0xAC,
                                   0x00,
                                   0x03};
    ++sequence;
    for (int shift = 56; shift >= 0; shift -= 8)
      p.push_back(static_cast<std::uint8_t>(ntp >> shift));
    // The top bit marks packets of a keyframe.
    p.push_back(key ? 0x80 : 0x00);
    p.push_back(cseq);
    p.push_back(0);
    p.push_back(0);
    p.insert(p.end(), payload.begin(), payload.end());
    return emit(p, 0);
  };
  for (std::size_t i = first; i <= last; ++i) {
    // The faults count frames of this PLAY, not of the clip; a limit of 0 strikes before the first
    // frame.
    const std::size_t sentSoFar = i - first;
    if (faults.dropAfterFrames && sentSoFar >= *faults.dropAfterFrames) {
      // The client sees the connection end; Serve's next read then fails and its thread finishes.
      shutdown(fd, SHUT_RDWR);
      return;
    }
    if (faults.stallAfterFrames && sentSoFar >= *faults.stallAfterFrames) {
      // No more media, but sender reports go on as a recorder's RTCP does.
      const std::vector<std::uint8_t> report = {0x80, 200, 0, 6, 0x12, 0x34, 0x56, 0x78, 0, 0,
                                                0,    0,   0, 0, 0,    0,    0,    0,    0, 0,
                                                0,    0,   0, 0, 0,    0,    0,    0};
      while (!listener_.stopping()) {
        // The report's length field of 6 means 7 words, the 28 bytes listed. A failed send means
        // the client is gone.
        if (!emit(report, 1)) return;
        pollfd p{fd, POLLIN, 0};
        // The wait also paces the reports, one about every 50 ms.
        if (poll(&p, 1, 50) > 0) {
          char c;
          // Peeking leaves the byte in the socket, so that Serve reads the request whole.
          if (recv(fd, &c, 1, MSG_PEEK) <= 0) return;
          return;  // the client spoke (a TEARDOWN): the caller reads it
        }
      }
      return;
    }
    if (faults.frameDelayMs > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(faults.frameDelayMs));
    }
    const auto& f = clip_.frames[i];
    // 90 kHz ticks, meant to wrap. At 25 fps a frame adds 3600 ticks; the base lies 65536 below
    // the wrap, so frame 19 (68400 ticks) is the first beyond it and gets 2864.
    const std::uint32_t ts = kTimestampBase + static_cast<std::uint32_t>(
                                                  i * 90000 / static_cast<std::size_t>(clip_.fps));
    // The wall clock jumps an hour ahead from this frame on, while the RTP timestamps run on
    // evenly.
    const bool leaped = faults.ntpLeapAtFrame && i >= *faults.ntpLeapAtFrame;
    // NTP time has whole seconds in the upper 32 bits and the fraction in the lower. Frame 5 at 10
    // fps adds 0x80000000, half a second.
    const std::uint64_t ntp =
        UnixToNtp(start_ + (leaped ? 3600 : 0)) +
        (static_cast<std::uint64_t>(i) << 32) / static_cast<std::uint64_t>(clip_.fps);
    const bool h264 = clip_.codec == VideoCodec::kH264;
    auto nals = SplitAnnexB(f.annexB);
    // Parameter sets go together in one aggregation packet (STAP-A, AP);
    // others alone or in fragments (FU-A, FU).
    std::vector<std::uint8_t> stap =
        h264 ? std::vector<std::uint8_t>{24} : std::vector<std::uint8_t>{48 << 1, 1};
    std::vector<std::vector<std::uint8_t>> rest;
    for (auto& nal : nals) {
      // H.264 keeps the type in the low five bits of the first byte, H.265 in the six bits below
      // the top one: 0x67 gives 7, and 0x40 gives 32.
      const int type = h264 ? nal[0] & 0x1F : (nal[0] >> 1) & 0x3F;
      const bool parameterSet = h264 ? type == 7 || type == 8 : type >= 32 && type <= 34;
      const bool delimiter = h264 ? type == 9 : type == 35;
      if (parameterSet) {
        // Inside an aggregation packet each unit follows its own 16-bit size.
        stap.push_back(static_cast<std::uint8_t>(nal.size() >> 8));
        stap.push_back(static_cast<std::uint8_t>(nal.size() & 0xFF));
        stap.insert(stap.end(), nal.begin(), nal.end());
      } else if (!delimiter) {
        // Access unit delimiters are left out; the shared timestamp and the marker bit show where
        // a frame ends.
        rest.push_back(nal);
      }
    }
    // The packet starts with just its header, one byte for H.264 and two for H.265, so a longer
    // one holds parameter sets. It carries the marker only if nothing else of the frame follows.
    if (stap.size() > (h264 ? 1u : 2u) && !packet(stap, rest.empty(), ts, ntp, f.keyframe)) return;
    for (std::size_t n = 0; n < rest.size(); ++n) {
      const auto& nal = rest[n];
      const bool lastNal = n + 1 == rest.size();
      if (nal.size() <= kMaxPayload) {
        if (!packet(nal, lastNal, ts, ntp, f.keyframe)) return;
        continue;
      }
      const std::size_t header = h264 ? 1 : 2;
      // The NAL header is not sent as payload; its bits travel in the fragment headers. An H.264
      // unit of 3000 bytes is cut at 1, 1201 and 2401 into 1200, 1200 and 599 bytes.
      for (std::size_t offset = header; offset < nal.size(); offset += kMaxPayload) {
        const std::size_t end = std::min(nal.size(), offset + kMaxPayload);
        // 0x80 marks the first fragment and 0x40 the last.
        const auto flags = static_cast<std::uint8_t>((offset == header ? 0x80 : 0) |
                                                     (end == nal.size() ? 0x40 : 0));
        // The leading bits of the NAL header are kept, its type is replaced by the fragment type,
        // and the real type moves in beside the flags. H.264 0x65 starts with 0x7C 0x85; H.265
        // 0x26 0x01 starts with 0x62 0x01 0x93.
        std::vector<std::uint8_t> fu =
            h264 ? std::vector<std::uint8_t>{static_cast<std::uint8_t>((nal[0] & 0xE0) | 28),
                                             static_cast<std::uint8_t>(flags | (nal[0] & 0x1F))}
                 : std::vector<std::uint8_t>{
                       static_cast<std::uint8_t>((nal[0] & 0x81) | (49 << 1)), nal[1],
                       static_cast<std::uint8_t>(flags | ((nal[0] >> 1) & 0x3F))};
        fu.insert(fu.end(), nal.begin() + static_cast<long>(offset),
                  nal.begin() + static_cast<long>(end));
        if (!packet(fu, lastNal && end == nal.size(), ts, ntp, f.keyframe)) return;
      }
    }
    ++cseq;
  }
  // An RTCP BYE, sent only after the whole range went out: the drop and stall faults return
  // earlier.
  if (faults.bye) emit({0x81, 203, 0, 1, 0x12, 0x34, 0x56, 0x78}, 1);
}

void TestRtspServer::Serve(int fd) {
  std::string buffer;
  // Over UDP: the server's socket and the client's RTP port.
  protocol::Socket udp;
  // Set by a SETUP over UDP. Like the socket it belongs to this connection, so a PLAY has to come
  // on the connection of its SETUP.
  std::uint16_t clientPort = 0;
  char chunk[4096];
  while (!listener_.stopping()) {
    auto end = buffer.find("\r\n\r\n");
    while (end == std::string::npos) {
      const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      buffer.append(chunk, static_cast<std::size_t>(n));
      end = buffer.find("\r\n\r\n");
    }
    // A request ends at its blank line; no body is read, so bytes after it are taken as the next
    // request.
    const std::string head = buffer.substr(0, end);
    buffer.erase(0, end + 4);
    std::vector<std::pair<std::string, std::string>> headers;
    std::size_t pos = head.find("\r\n");
    const std::string line = head.substr(0, pos);
    // pos stands on the line break before each field. The last field has none after it and runs to
    // the end of head.
    while (pos != std::string::npos) {
      const auto next = head.find("\r\n", pos + 2);
      const std::string h = head.substr(pos + 2, next == std::string::npos ? next : next - pos - 2);
      if (auto field = platform::SplitHeaderLine(h))
        headers.emplace_back(std::move(field->name), std::move(field->value));
      pos = next;
    }
    // The first field of that name, or an empty string if there is none.
    auto header = [&](const std::string& name) {
      for (const auto& [k, v] : headers) {
        if (k == name) return v;
      }
      return std::string();
    };
    const std::string method = line.substr(0, line.find(' '));
    // Everything between the first and the last space of the request line.
    const std::string uri = line.substr(method.size() + 1, line.rfind(' ') - method.size() - 1);
    const std::string cseq = "CSeq: " + header("cseq") + "\r\n";

    std::string user, password;
    RtspFaults faults;
    {
      platform::LockGuard lock(mutex_);
      user = user_;
      password = password_;
      faults = faults_;
    }
    if (!user.empty()) {
      const std::string auth = header("authorization");
      // The digest form without qop: just the two hashes with the nonce between them, so no nc or
      // cnonce is needed.
      const std::string ha1 =
          Md5Hex(std::string(user).append(":").append(kRealm).append(":").append(password));
      const std::string ha2 =
          Md5Hex(std::string(method).append(":").append(DigestParam(auth, "uri")));
      const std::string expected =
          Md5Hex(std::string(ha1).append(":").append(kNonce).append(":").append(ha2));
      const bool valid = auth.rfind("Digest ", 0) == 0 && DigestParam(auth, "username") == user &&
                         DigestParam(auth, "response") == expected;
      if (!valid) {
        SendText(fd, "RTSP/1.0 401 Unauthorized\r\n" + cseq + "WWW-Authenticate: Digest realm=\"" +
                         kRealm + "\", nonce=\"" + kNonce + "\"\r\n\r\n");
        // The connection stays open for the client to try again with the nonce it was given.
        continue;
      }
    }
    // Replay requests must name the feature in Require; TEARDOWN and GET_PARAMETER are exempt.
    if (method != "TEARDOWN" && method != "GET_PARAMETER" && header("require") != "onvif-replay") {
      SendText(fd, "RTSP/1.0 551 Option not supported\r\n" + cseq +
                       "Unsupported: " + header("require") + "\r\n\r\n");
      continue;
    }
    if (method == "DESCRIBE") {
      // The control names are relative to the Content-Base below, so "video" resolves to the
      // address SETUP accepts. The audio track is announced, but setting it up gets a 404.
      const std::string sdp =
          "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=replay\r\nt=0 0\r\na=control:*\r\n"
          "m=video 0 RTP/AVP 96\r\na=rtpmap:96 " +
          std::string(clip_.codec == VideoCodec::kH264 ? "H264" : "H265") +
          "/90000\r\na=control:video\r\n"
          "m=audio 0 RTP/AVP 0\r\na=control:audio\r\n";
      std::string reply = "RTSP/1.0 200 OK\r\n" + cseq;
      reply.append("Content-Base: ").append(Url()).append("/\r\n");
      reply.append("Content-Type: application/sdp\r\nContent-Length: ");
      reply.append(std::to_string(sdp.size())).append("\r\n\r\n").append(sdp);
      SendText(fd, reply);
    } else if (method == "SETUP") {
      if (uri != Url() + "/video") {
        SendText(fd, "RTSP/1.0 404 Not Found\r\n" + cseq + "\r\n");
        continue;
      }
      const std::string transport = header("transport");
      const auto ports = transport.find("client_port=");
      // Turns down interleaved transport, so the client has to ask again with UDP ports. Without
      // udpOnly the answer is interleaved whatever was asked for.
      if (faults.udpOnly && ports == std::string::npos) {
        SendText(fd, "RTSP/1.0 461 Unsupported transport\r\n" + cseq + "\r\n");
        continue;
      }
      std::string answer = "Transport: RTP/AVP/TCP;unicast;interleaved=0-1";
      if (faults.udpOnly) {
        // 12 is the length of "client_port="; the number ends at the dash, so "5000-5001" gives
        // 5000.
        clientPort = static_cast<std::uint16_t>(std::stoi(transport.substr(ports + 12)));
        udp = protocol::Socket(socket(AF_INET, SOCK_DGRAM, 0));
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port zero lets the system pick one, which the answer reports as server_port.
        if (bind(udp.Fd(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
          SendText(fd, "RTSP/1.0 500 Internal Server Error\r\n" + cseq + "\r\n");
          continue;
        }
        answer = "Transport: RTP/AVP;unicast;client_port=" + std::to_string(clientPort) + "-" +
                 std::to_string(clientPort + 1) +
                 ";server_port=" + std::to_string(protocol::LocalPort(udp));
      }
      std::string reply = "RTSP/1.0 200 OK\r\n" + cseq;
      reply += answer;
      reply += "\r\nSession: 8172635;timeout=" + std::to_string(faults.sessionTimeout) + "\r\n\r\n";
      SendText(fd, reply);
    } else if (method == "PLAY") {
      ++plays_;
      {
        platform::LockGuard lock(mutex_);
        // Stored before the checks, so that a test can look at a refused PLAY too.
        lastPlay_ = headers;
      }
      const std::string range = header("range");
      const auto dash = range.find('-');
      // The form is "clock=A-B" and both ends are required: an open "clock=A-" leaves b empty and
      // is refused.
      auto a = range.rfind("clock=", 0) == 0 ? ClockTime(range.substr(6, dash - 6)) : std::nullopt;
      auto b = dash != std::string::npos ? ClockTime(range.substr(dash + 1)) : std::nullopt;
      // 50 frames at 25 fps end 2 seconds after start_. The range must overlap the time from
      // start_ to here.
      const std::int64_t end = start_ + static_cast<std::int64_t>(clip_.frames.size()) / clip_.fps;
      if (header("session") != "8172635" || !a || !b || *a >= end || *b <= start_ ||
          header("rate-control") != "no") {
        SendText(fd, "RTSP/1.0 457 Invalid Range\r\n" + cseq + "\r\n");
        continue;
      }
      std::string reply = "RTSP/1.0 200 OK\r\n" + cseq;
      reply.append("Session: 8172635\r\nRange: ").append(range).append("\r\n\r\n");
      SendText(fd, reply);
      // From the keyframe at or before A to the frame just past B.
      std::size_t first =
          static_cast<std::size_t>(std::max<std::int64_t>(0, *a - start_) * clip_.fps);
      // With 10 fps and a keyframe every 25 frames, A three seconds in gives frame 30, and the
      // loop steps back to 25, where decoding can begin. An A before the clip gives frame 0.
      first = std::min(first, clip_.frames.size() - 1);
      while (first > 0 && !clip_.frames[first].keyframe) --first;
      std::size_t last =
          static_cast<std::size_t>((*b - start_) * clip_.fps + (faults.framePastEnd ? 1 : 0));
      // B four seconds in gives frame 40, the one exactly at B, or 41 with framePastEnd. The limit
      // keeps it inside the clip.
      last = std::min(last, clip_.frames.size() - 1);
      {
        platform::LockGuard lock(mutex_);
        lastSent_ = {first, last};
      }
      // Blocks until the frames are sent or a fault or error ends them; a TEARDOWN sent meanwhile
      // waits in the socket. UDP is used if a SETUP on this connection opened it.
      SendFrames(fd, first, last, faults,
                 udp.Valid() ? std::optional(std::pair{udp.Fd(), clientPort}) : std::nullopt);
    } else if (method == "GET_PARAMETER" && header("session") == "8172635") {
      // Counts only keep-alives with the right session; others fall through to the 405.
      ++keepAlives_;
      SendText(fd, "RTSP/1.0 200 OK\r\n" + cseq + "Session: 8172635\r\n\r\n");
    } else if (method == "TEARDOWN") {
      ++teardowns_;
      // The loop goes on afterwards: the connection ends when the client closes it or the listener
      // stops.
      SendText(fd, "RTSP/1.0 200 OK\r\n" + cseq + "\r\n");
    } else {
      SendText(fd, "RTSP/1.0 405 Method Not Allowed\r\n" + cseq + "\r\n");
    }
  }
}

}  // namespace onvif::testing
