// SOAP 1.2 requests over HTTP(S): one libcurl handle kept open per recorder,
// HTTP digest answered when the recorder asks for it, each request signed
// with a fresh WS-Security token dated by the recorder's clock.
#pragma once

#include <cstdint>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "platform/sync.h"

namespace onvif {

struct SoapSettings {
  std::string user;
  std::string password;
  // A pin: the SHA-256 of the one certificate (or of its public key) the
  // recorder must show, signed by an authority or not, whatever name it is
  // for (hex, colons allowed). Empty: a certificate an authority signed for
  // the recorder's host name.
  std::string trustedSha256;
  int connectTimeoutMs = 5000;
  int timeoutMs = 10000;
  // The authorities' certificates (PEM); empty: the system's.
  std::string authoritiesFile = {};
};

struct SoapReply {
  // kUnreachable: no connection (or a transport error); kTimedOut: no
  // answer in time; kTlsRefused: the recorder's certificate was not trusted.
  enum class Status { kOk, kFault, kRefused, kUnreachable, kTimedOut, kTlsRefused, kBadReply };
  Status status = Status::kUnreachable;
  long httpCode = 0;
  std::string fault;  // the fault's code and reason, or the transport's error, for the log
  std::shared_ptr<pugi::xml_document> document;
  pugi::xml_node body;  // the first element inside the Body when kOk

  bool ok() const { return status == Status::kOk; }
};

// The envelope's namespace prefixes that request bodies may use: tds, trc,
// tse, trp, tt.
class SoapClient {
 public:
  explicit SoapClient(SoapSettings settings);
  ~SoapClient();
  SoapClient(const SoapClient&) = delete;
  SoapClient& operator=(const SoapClient&) = delete;

  // The recorder's clock minus ours, in seconds.
  void SetClockOffset(std::int64_t seconds);
  std::int64_t ClockOffset() const;

  // Posts one request; `secured` adds the UsernameToken. Safe to call from
  // several threads: requests go one at a time.
  SoapReply Call(const std::string& url, std::string_view action, std::string_view body,
                 bool secured = true);

 private:
  SoapSettings settings_;
  // Also keeps requests one at a time: the curl handle is not shared.
  mutable platform::Mutex mutex_;
  void* curl_ GUARDED_BY(mutex_) = nullptr;
  std::int64_t clockOffset_ GUARDED_BY(mutex_) = 0;
  bool digest_ GUARDED_BY(mutex_) = false;  // the recorder asked for HTTP digest
};

// The request envelope as sent (exposed for tests).
std::string Envelope(std::string_view header, std::string_view body);

}  // namespace onvif
