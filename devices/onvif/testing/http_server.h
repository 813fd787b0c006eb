// A tiny HTTP/1.1 server on loopback for the tests: each request goes to a
// handler that returns the canned answer; keeps connections open; can
// demand HTTP digest; can speak HTTPS with a self-signed certificate.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "devices/onvif/testing/loopback_listener.h"
#include "devices/onvif/testing/tls_identity.h"
#include "platform/sync.h"

namespace onvif::testing {

struct HttpRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct HttpResponse {
  HttpResponse() = default;
  HttpResponse(int s, std::string b) : status(s), body(std::move(b)) {}
  int status = 200;
  std::string body;
  std::string contentType = "application/soap+xml; charset=utf-8";
  std::vector<std::string> extraHeaders;
};

struct Channel;

class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;
  // tls: HTTPS with a fresh self-signed certificate for "recorder.test".
  explicit HttpServer(Handler handler, bool tls = false);
  // HTTPS with this certificate; plain HTTP without one.
  HttpServer(Handler handler, const std::optional<TlsIdentity>& identity);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Answers 401 with a digest challenge until a request carries a valid
  // digest response for this user and password.
  void RequireDigest(const std::string& user, const std::string& password);
  std::uint16_t port() const { return listener_.port(); }
  std::string Url(const std::string& path) const;
  // SHA-256 of the certificate, hex bytes apart by colons.
  std::string CertificateSha256() const { return fingerprint_; }
  int requests() const { return requests_; }

 private:
  void Serve(int fd);
  void ServeRequests(Channel& channel);
  bool DigestValid(const HttpRequest& request);

  Handler handler_;
  void* tls_ = nullptr;  // SSL_CTX
  std::string fingerprint_;
  std::atomic<int> requests_{0};
  platform::Mutex mutex_;
  std::string digestUser_ GUARDED_BY(mutex_);
  std::string digestPassword_ GUARDED_BY(mutex_);
  LoopbackListener listener_;
};

}  // namespace onvif::testing
