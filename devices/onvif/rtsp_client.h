// An RTSP client over one TCP connection (RFC 2326) with the media
// interleaved on it: requests answered in turn, digest authentication when
// the recorder asks, and the interleaved frames read between answers.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace onvif {

struct RtspUrl {
  std::string host;
  std::uint16_t port = 554;
  std::string text;  // the whole URL, as used in requests
};
std::optional<RtspUrl> ParseRtspUrl(const std::string& url);

struct RtspResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string Header(const std::string& lowerName) const;
};

// What Read returns between answers: an interleaved frame.
struct InterleavedFrame {
  std::uint8_t channel = 0;
  std::vector<std::uint8_t> data;
};

class RtspClient {
 public:
  RtspClient(std::string user, std::string password);
  ~RtspClient();
  RtspClient(const RtspClient&) = delete;
  RtspClient& operator=(const RtspClient&) = delete;

  bool Connect(const RtspUrl& url, int timeoutMs);
  // Sends a request and waits for its answer; a 401 with a digest challenge
  // is answered once. Interleaved frames read meanwhile are dropped.
  std::optional<RtspResponse> Request(const std::string& method, const std::string& url,
                                      const std::vector<std::string>& headers, int timeoutMs);
  // Sends a request without waiting: its answer is skipped by ReadFrame
  // (keep-alives during the stream).
  bool Send(const std::string& method, const std::string& url,
            const std::vector<std::string>& headers);
  // Next interleaved frame; nullopt when the connection closed, broke or
  // sent nothing for timeoutMs (`timedOut` tells which).
  std::optional<InterleavedFrame> ReadFrame(int timeoutMs, bool* timedOut);
  // Reads what has come without waiting, skipping answers and interleaved
  // frames (the media goes over UDP); false once the connection closed or
  // broke.
  bool Drain();
  // The connection, for waiting on it beside other sockets; -1 before
  // Connect.
  int Descriptor() const { return fd_; }
  // The two ends of the connection; false when it has none.
  bool Addresses(sockaddr_storage* local, sockaddr_storage* peer) const;
  // Wakes a Request or ReadFrame of another thread and makes it fail, also
  // one still connecting.
  void Shutdown();
  // Why the last Request or ReadFrame failed, when an answer's head or body
  // was larger than any real one ("the answer is larger than N bytes");
  // empty otherwise.
  const std::string& Oversized() const { return oversized_; }

 private:
  enum class Item { kFrame, kResponse, kFailed, kTimeout };
  Item ReadItem(int timeoutMs, InterleavedFrame* frame, RtspResponse* response);
  bool Fill(int timeoutMs, bool* timedOut);
  bool SendRequest(const std::string& method, const std::string& url,
                   const std::vector<std::string>& headers);
  std::string Authorization(const std::string& method, const std::string& url);

  std::string user_;
  std::string password_;
  // Set by the connecting thread, read by Shutdown from another.
  std::atomic<int> fd_{-1};
  std::atomic<bool> shutDown_{false};
  int cseq_ = 0;
  std::string oversized_;
  std::string buffer_;
  std::size_t readPos_ = 0;
  // Digest challenge of the recorder, once it asked.
  std::string realm_;
  std::string nonce_;
  std::string opaque_;
  bool qopAuth_ = false;
  int nonceCount_ = 0;
};

std::string DigestParam(const std::string& header, const std::string& key);
std::string Md5Hex(const std::string& text);

}  // namespace onvif
