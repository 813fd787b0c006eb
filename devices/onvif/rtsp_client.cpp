/*
 * Speaks RTSP over one socket, where answers and interleaved media share a single byte stream.
 * Fill appends received bytes to buffer_, and ReadItem cuts the next whole frame or answer from
 * readPos_ on; Request, ReadFrame and Drain differ in which of the two they keep. A digest
 * challenge met by Request is stored in the object, and SendRequest then signs what follows,
 * including requests made through Send. Connect has to succeed first, since the other calls fail
 * while fd_ is negative. Only fd_ and shutDown_ are atomic, so Shutdown is the call meant for a
 * second thread.
 */
#include "devices/onvif/rtsp_client.h"

#include <openssl/evp.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "devices/protocol/socket.h"
#include "platform/text.h"

namespace onvif {
namespace {

// Limits on what ReadItem accepts for one answer, so that a peer cannot make buffer_ grow without
// end while the blank line or the body is awaited.
constexpr std::size_t kMaxHeader = std::size_t{64} * 1024;
constexpr std::size_t kMaxBody = std::size_t{1024} * 1024;

std::string TooLarge(std::size_t limit) {
  return "the answer is larger than " + std::to_string(limit) + " bytes";
}

}  // namespace

std::optional<RtspUrl> ParseRtspUrl(const std::string& url) {
  if (platform::Lower(url.substr(0, 7)) != "rtsp://") return std::nullopt;
  RtspUrl out;
  out.text = url;
  const auto pathStart = url.find('/', 7);
  std::string authority =
      url.substr(7, pathStart == std::string::npos ? std::string::npos : pathStart - 7);
  // The path is already cut off, so an @ in it does no harm here. The last @ ends the user part,
  // which lets a password hold one too: u:p@x@cam:8554 leaves cam:8554.
  if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  std::string port;
  // An IPv6 address has colons of its own, so the port is looked for only after the closing
  // bracket: [::1]:8554 gives host ::1 and port 8554.
  if (!authority.empty() && authority[0] == '[') {
    const auto close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    out.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':') {
      port = authority.substr(close + 2);
    }
  } else {
    const auto colon = authority.find(':');
    out.host = authority.substr(0, colon);
    if (colon != std::string::npos) port = authority.substr(colon + 1);
  }
  if (out.host.empty()) return std::nullopt;
  if (!port.empty()) {
    char* end = nullptr;
    const long value = std::strtol(port.c_str(), &end, 10);
    // Text after the digits, as in 80x, leaves end short of the terminator and refuses the URL, as
    // do 0 and 65536. An empty port skips this block and keeps the default 554.
    if (*end != '\0' || value <= 0 || value > 65535) return std::nullopt;
    out.port = static_cast<std::uint16_t>(value);
  }
  return out;
}

// A missing header and an empty one both give an empty string. The lookup is exact, so the name
// has to be passed in lower case.
std::string RtspResponse::Header(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  return it == headers.end() ? std::string() : it->second;
}

std::string Md5Hex(const std::string& text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), md, &length, EVP_md5(), nullptr);
  static const char* kHex = "0123456789abcdef";
  std::string out;
  // High half first, as digest authentication expects: byte 0x3f becomes the digits 3f, and the 16
  // bytes of an MD5 become 32 digits.
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 15];
  }
  return out;
}

// Names are matched in a lower-case copy, so key has to be lower case, while the value is cut from
// the original because a nonce or realm is case-sensitive. A missing parameter and an unclosed
// quote both give an empty string.
std::string DigestParam(const std::string& header, const std::string& key) {
  const std::string lower = platform::Lower(header);
  std::size_t pos = 0;
  while ((pos = lower.find(key + "=", pos)) != std::string::npos) {
    // The name has to start the text or follow a space or comma; otherwise a search for nonce
    // would also hit the end of cnonce.
    if (pos == 0 || lower[pos - 1] == ' ' || lower[pos - 1] == ',') {
      const std::size_t start = pos + key.size() + 1;
      if (start < header.size() && header[start] == '"') {
        // A quoted value runs to the next quote, not to a comma, so realm="a,b" gives a,b and
        // qop="auth,auth-int" stays whole.
        const auto end = header.find('"', start + 1);
        if (end == std::string::npos) return {};
        return header.substr(start + 1, end - start - 1);
      }
      const auto end = header.find(',', start);
      return std::string(platform::Trim(
          std::string_view(header).substr(start, end == std::string::npos ? end : end - start)));
    }
    pos += key.size();
  }
  return {};
}

RtspClient::RtspClient(std::string user, std::string password)
    : user_(std::move(user)), password_(std::move(password)) {}

RtspClient::~RtspClient() {
  if (fd_ >= 0) close(fd_);
}

bool RtspClient::Connect(const RtspUrl& url, int timeoutMs) {
  protocol::Socket socket = protocol::ConnectTcp(url.host, url.port, timeoutMs);
  if (!socket.Valid()) return false;
  // fd_ is stored before shutDown_ is read, while Shutdown sets shutDown_ before it reads fd_.
  // Whichever way the two threads interleave, at least one of them sees the other's write and
  // shuts the socket down. Swapping either order would let a Shutdown during connecting get lost.
  fd_ = socket.Release();
  // A Shutdown that came while we were connecting.
  if (shutDown_) shutdown(fd_, SHUT_RDWR);
  return !shutDown_;
}

// Shuts the connection down but leaves the descriptor open, since another thread may be waiting on
// it. Closing here would free the number for reuse under that thread; the destructor closes it.
void RtspClient::Shutdown() {
  shutDown_ = true;
  const int fd = fd_;
  if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

bool RtspClient::Fill(int timeoutMs, bool* timedOut) {
  // Consumed bytes are removed only once they make up half the buffer or more, so the remainder is
  // not moved for every small frame. This moves the data, so pointers into buffer_ do not outlast
  // a call to Fill.
  if (readPos_ > 0 && readPos_ >= buffer_.size() / 2) {
    buffer_.erase(0, readPos_);
    readPos_ = 0;
  }
  const int ready = protocol::WaitReady(fd_, POLLIN, timeoutMs);
  if (ready == 0) {
    *timedOut = true;
    return false;
  }
  if (ready < 0) return false;
  char chunk[64 * 1024];
  const long n = protocol::ReceiveSome(fd_, chunk, sizeof chunk);
  // Zero is the peer closing and a negative count an error; both return false with timedOut
  // untouched, which is how ReadItem tells a failure from silence.
  if (n <= 0) return false;
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

RtspClient::Item RtspClient::ReadItem(int timeoutMs, InterleavedFrame* frame,
                                      RtspResponse* response) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Taken anew on each round because Fill may have moved the buffer. An incomplete item is left
    // unconsumed, so after a time-out the next call goes on with the bytes already received.
    const std::size_t available = buffer_.size() - readPos_;
    const char* data = buffer_.data() + readPos_;
    if (available >= 1 && data[0] == '$') {
      if (available >= 4) {
        // A frame is a dollar sign, a channel byte, a big-endian 16-bit size and the data. Size
        // bytes 05 DC mean 1500, so the frame is taken once 1504 bytes are there.
        const std::size_t size =
            (static_cast<std::uint8_t>(data[2]) << 8) | static_cast<std::uint8_t>(data[3]);
        if (available >= 4 + size) {
          frame->channel = static_cast<std::uint8_t>(data[1]);
          frame->data.assign(data + 4, data + 4 + size);
          readPos_ += 4 + size;
          return Item::kFrame;
        }
      }
    } else if (available > 0) {
      const std::string_view view(data, available);
      const auto end = view.find("\r\n\r\n");
      if (end == std::string_view::npos && available > kMaxHeader) {
        oversized_ = TooLarge(kMaxHeader);
        return Item::kFailed;
      }
      if (end != std::string_view::npos) {
        std::string head(view.substr(0, end));
        std::size_t length = 0;
        RtspResponse r;
        std::size_t pos = head.find("\r\n");
        const std::string status = head.substr(0, pos);
        if (status.rfind("RTSP/1.0 ", 0) != 0) return Item::kFailed;
        r.status = std::atoi(status.c_str() + 9);
        // pos stands on the line break before each header line, hence the skip of 2. An answer
        // with a status line alone has pos at npos and skips the loop.
        while (pos != std::string::npos && pos < head.size()) {
          const auto next = head.find("\r\n", pos + 2);
          const std::string line =
              head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
          if (auto field = platform::SplitHeaderLine(line)) r.headers[field->name] = field->value;
          pos = next;
        }
        if (auto it = r.headers.find("content-length"); it != r.headers.end()) {
          length = std::strtoul(it->second.c_str(), nullptr, 10);
        }
        // Checked before waiting for the body, so an oversized answer fails at once. The limit
        // also keeps the sum below from overflowing on a huge length.
        if (length > kMaxBody) {
          oversized_ = TooLarge(kMaxBody);
          return Item::kFailed;
        }
        // Nothing is consumed until the whole body is in; until then the head is parsed again
        // after each Fill. The 4 is the blank line's two line breaks.
        if (available >= end + 4 + length) {
          r.body.assign(data + end + 4, length);
          readPos_ += end + 4 + length;
          *response = std::move(r);
          return Item::kResponse;
        }
      }
    }
    // The cast rounds toward zero, so a deadline passed by less than a millisecond still gives 0
    // and one more poll that does not wait. That is what lets Drain pass a time-out of 0.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    bool timedOut = false;
    // A time-out of 0 still takes what has come.
    if (left < 0) return Item::kTimeout;
    if (!Fill(static_cast<int>(left), &timedOut)) return timedOut ? Item::kTimeout : Item::kFailed;
  }
}

// Computes the digest answer from the stored challenge. The URL is hashed and repeated in the uri
// field, so it has to be the one on the request line; SendRequest passes the same string to both.
// An empty result means no random bytes could be had, and SendRequest then sends nothing.
std::string RtspClient::Authorization(const std::string& method, const std::string& url) {
  const std::string ha1 = Md5Hex(user_ + ":" + realm_ + ":" + password_);
  const std::string ha2 = Md5Hex(method + ":" + url);
  std::string header = "Authorization: Digest username=\"" + user_ + "\", realm=\"" + realm_ +
                       "\", nonce=\"" + nonce_ + "\", uri=\"" + url + "\"";
  if (qopAuth_) {
    unsigned char random[8];
    if (getrandom(random, sizeof random, 0) != sizeof random) return {};
    std::string cnonce;
    static const char* kHex = "0123456789abcdef";
    for (unsigned char c : random) {
      cnonce += kHex[c >> 4];
      cnonce += kHex[c & 15];
    }
    char nc[9];
    // Eight hex digits and the terminator fill the nine bytes. The first request after a challenge
    // carries 00000001, and the count rises with each one signed by the same nonce. The same text
    // is sent and hashed.
    std::snprintf(nc, sizeof nc, "%08x", ++nonceCount_);
    header += ", qop=auth, nc=" + std::string(nc) + ", cnonce=\"" + cnonce + "\", response=\"" +
              Md5Hex(ha1 + ":" + nonce_ + ":" + nc + ":" + cnonce + ":auth:" + ha2) + "\"";
  } else {
    header += ", response=\"" + Md5Hex(ha1 + ":" + nonce_ + ":" + ha2) + "\"";
  }
  if (!opaque_.empty()) header += ", opaque=\"" + opaque_ + "\"";
  return header;
}

bool RtspClient::SendRequest(const std::string& method, const std::string& url,
                             const std::vector<std::string>& headers) {
  // Each send takes a new CSeq, so the repeat after a 401 is numbered as a request of its own.
  std::string request = method + " " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(++cseq_) +
                        "\r\nUser-Agent: Recolta\r\n";
  for (const std::string& h : headers) request += h + "\r\n";
  if (!nonce_.empty()) {
    const std::string authorization = Authorization(method, url);
    if (authorization.empty()) return false;
    request += authorization + "\r\n";
  }
  request += "\r\n";
  return protocol::SendAll(fd_, request.data(), request.size());
}

bool RtspClient::Send(const std::string& method, const std::string& url,
                      const std::vector<std::string>& headers) {
  return fd_ >= 0 && SendRequest(method, url, headers);
}

std::optional<RtspResponse> RtspClient::Request(const std::string& method, const std::string& url,
                                                const std::vector<std::string>& headers,
                                                int timeoutMs) {
  if (fd_ < 0) return std::nullopt;
  // Two sends at most. The first 401 with a usable challenge stores it and goes round again, this
  // time signed; a second 401, as after a wrong password, is returned to the caller as the answer.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!SendRequest(method, url, headers)) return std::nullopt;
    RtspResponse response;
    InterleavedFrame frame;
    Item item;
    do {
      item = ReadItem(timeoutMs, &frame, &response);
    } while (item == Item::kFrame);
    if (item != Item::kResponse) return std::nullopt;
    const std::string challenge = response.Header("www-authenticate");
    if (response.status == 401 && attempt == 0 && !user_.empty() &&
        platform::Lower(challenge).rfind("digest", 0) == 0) {
      // Digest only: a password is never sent in the clear.
      realm_ = DigestParam(challenge, "realm");
      nonce_ = DigestParam(challenge, "nonce");
      opaque_ = DigestParam(challenge, "opaque");
      qopAuth_ = platform::Lower(DigestParam(challenge, "qop")).find("auth") != std::string::npos;
      // The count belongs to the nonce, so a new challenge starts it over.
      nonceCount_ = 0;
      // Without a nonce SendRequest would add no authorization and the repeat would be the same
      // request, so the 401 is returned instead.
      if (!nonce_.empty()) continue;
    }
    return response;
  }
  return std::nullopt;
}

bool RtspClient::Drain() {
  if (fd_ < 0) return false;
  for (;;) {
    InterleavedFrame frame;
    RtspResponse response;
    // The time-out is the good outcome here: it means the socket has nothing more to give for now.
    const Item item = ReadItem(0, &frame, &response);
    if (item == Item::kFailed) return false;
    if (item == Item::kTimeout) return true;
  }
}

bool RtspClient::Addresses(sockaddr_storage* local, sockaddr_storage* peer) const {
  socklen_t localSize = sizeof *local;
  socklen_t peerSize = sizeof *peer;
  return fd_ >= 0 && getsockname(fd_, reinterpret_cast<sockaddr*>(local), &localSize) == 0 &&
         getpeername(fd_, reinterpret_cast<sockaddr*>(peer), &peerSize) == 0;
}

std::optional<InterleavedFrame> RtspClient::ReadFrame(int timeoutMs, bool* timedOut) {
  *timedOut = false;
  if (fd_ < 0) return std::nullopt;
  for (;;) {
    InterleavedFrame frame;
    RtspResponse response;
    switch (ReadItem(timeoutMs, &frame, &response)) {
      case Item::kFrame:
        return frame;
      case Item::kResponse:
        // Goes round the outer loop, not the switch, so the next read starts with the full
        // time-out again.
        continue;  // a late answer (keep-alive) between frames
      case Item::kTimeout:
        *timedOut = true;
        return std::nullopt;
      case Item::kFailed:
        return std::nullopt;
    }
  }
}

}  // namespace onvif
