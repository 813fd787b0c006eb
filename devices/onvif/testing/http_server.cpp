/*
 * Runs a small HTTP/1.1 server for tests over plain sockets or TLS. The listener calls Serve on a
 * thread per connection. Serve does the handshake when there is a TLS context, then ServeRequests
 * loops: it parses a request, checks its digest, calls the handler and writes the answer. Handlers
 * can therefore run at the same time on several connections, while the digest credentials are
 * shared under mutex_.
 */
#include "devices/onvif/testing/http_server.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include "devices/onvif/rtsp_client.h"
#include "devices/protocol/socket.h"
#include "platform/text.h"

namespace onvif::testing {
namespace {

constexpr const char* kRealm = "test-recorder";
constexpr const char* kNonce = "0123456789abcdef";

// Parameter of a digest Authorization header: key="value" or key=value.
std::string Param(const std::string& header, const std::string& key) {
  std::size_t pos = 0;
  while ((pos = header.find(key + "=", pos)) != std::string::npos) {
    // A match counts only at the start or after a space or comma: searching for "nonce=" also hits
    // the tail of "cnonce=", which is passed over here.
    if (pos == 0 || header[pos - 1] == ' ' || header[pos - 1] == ',') {
      std::size_t start = pos + key.size() + 1;
      if (start < header.size() && header[start] == '"') {
        const auto end = header.find('"', start + 1);
        return header.substr(start + 1, end - start - 1);
      }
      const auto end = header.find(',', start);
      return header.substr(start, end == std::string::npos ? end : end - start);
    }
    pos += key.size();
  }
  return {};
}

// A self-signed certificate whose name is not the address it is reached at.
SSL_CTX* MakeTlsContext(std::string* fingerprint) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  // X.509 versions count from zero, so 2 means version 3.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Offsets in seconds from now: valid from an hour ago until a day ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("recorder.test"), -1, -1, 0);
  // Issuer equals subject and the certificate is signed with its own key, which makes it
  // self-signed. Names, dates and key must be set before signing, since the signature covers them.
  X509_set_issuer_name(cert, name);
  X509_set_pubkey(cert, key);
  X509_sign(cert, key, EVP_sha256());
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  X509_digest(cert, EVP_sha256(), md, &length);
  static const char* kHex = "0123456789ABCDEF";
  // Upper-case hex with a colon between bytes: 0x0A 0xFF becomes "0A:FF". The text is appended, so
  // the caller passes an empty string.
  for (unsigned int i = 0; i < length; ++i) {
    if (i > 0) *fingerprint += ':';
    *fingerprint += kHex[md[i] >> 4];
    *fingerprint += kHex[md[i] & 15];
  }
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(context, cert);
  SSL_CTX_use_PrivateKey(context, key);
  // The context holds its own references to both, so the local ones are released here.
  X509_free(cert);
  EVP_PKEY_free(key);
  return context;
}

}  // namespace

// The connection's bytes, plain or through TLS.
struct Channel {
  int fd;
  // Null for a plain connection; Serve creates and frees it.
  SSL* ssl;
  ssize_t Read(char* buffer, std::size_t size) {
    if (!ssl) return recv(fd, buffer, size, 0);
    const int n = SSL_read(ssl, buffer, static_cast<int>(size));
    // A TLS close or error becomes -1, so callers can test n <= 0 as they do for recv.
    return n > 0 ? n : -1;
  }
  bool Write(const std::string& data) {
    if (!ssl) {
      return protocol::SendAll(fd, data.data(), data.size());
    }
    return SSL_write(ssl, data.data(), static_cast<int>(data.size())) ==
           static_cast<int>(data.size());
  }
};

HttpServer::HttpServer(Handler handler, bool tls) : handler_(std::move(handler)) {
  // The context and fingerprint are ready before the listener starts, because connection threads
  // read tls_ without a lock.
  if (tls) tls_ = MakeTlsContext(&fingerprint_);
  listener_.Start([this](int fd) { Serve(fd); });
}

HttpServer::~HttpServer() {
  // Stop joins the connection threads, which use tls_, before the context is freed.
  listener_.Stop();
  if (tls_) SSL_CTX_free(static_cast<SSL_CTX*>(tls_));
}

// Credentials are read anew for each request, so a change also applies to connections already
// open. An empty user turns the check off.
void HttpServer::RequireDigest(const std::string& user, const std::string& password) {
  platform::LockGuard lock(mutex_);
  digestUser_ = user;
  digestPassword_ = password;
}

std::string HttpServer::Url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(listener_.port()) +
         path;
}

// Recomputes the MD5 digest from the stored password, the server's own realm and nonce, and the
// uri, nc, cnonce and qop the client sent, then compares it with the client's response.
bool HttpServer::DigestValid(const HttpRequest& request) {
  std::string user, password;
  {
    // Copied out so that the hashing runs without the lock.
    platform::LockGuard lock(mutex_);
    user = digestUser_;
    password = digestPassword_;
  }
  if (user.empty()) return true;
  auto it = request.headers.find("authorization");
  if (it == request.headers.end() || it->second.rfind("Digest ", 0) != 0) return false;
  const std::string& h = it->second;
  if (Param(h, "username") != user || Param(h, "nonce") != kNonce) return false;
  const std::string ha1 = Md5Hex(user + ":" + kRealm + ":" + password);
  const std::string ha2 = Md5Hex(request.method + ":" + Param(h, "uri"));
  const std::string expected = Md5Hex(ha1 + ":" + kNonce + ":" + Param(h, "nc") + ":" +
                                      Param(h, "cnonce") + ":" + Param(h, "qop") + ":" + ha2);
  return Param(h, "response") == expected;
}

void HttpServer::Serve(int fd) {
  Channel channel{fd, nullptr};
  if (tls_) {
    channel.ssl = SSL_new(static_cast<SSL_CTX*>(tls_));
    SSL_set_fd(channel.ssl, fd);
    if (SSL_accept(channel.ssl) != 1) {
      SSL_free(channel.ssl);
      // The descriptor is left open here: the listener closes it after joining this thread.
      return;
    }
  }
  ServeRequests(channel);
  if (channel.ssl) {
    SSL_shutdown(channel.ssl);
    SSL_free(channel.ssl);
  }
}

void HttpServer::ServeRequests(Channel& channel) {
  // Outlives one request: bytes read beyond a body are the start of the next request.
  std::string buffer;
  char chunk[4096];
  while (!listener_.stopping()) {
    auto headerEnd = buffer.find("\r\n\r\n");
    while (headerEnd == std::string::npos) {
      const ssize_t n = channel.Read(chunk, sizeof chunk);
      if (n <= 0) return;
      buffer.append(chunk, static_cast<std::size_t>(n));
      headerEnd = buffer.find("\r\n\r\n");
    }
    HttpRequest request;
    std::size_t lineEnd = buffer.find("\r\n");
    const std::string first = buffer.substr(0, lineEnd);
    const auto sp1 = first.find(' ');
    const auto sp2 = first.find(' ', sp1 + 1);
    request.method = first.substr(0, sp1);
    // For "POST /onvif/search HTTP/1.1", sp1 is 4 and sp2 is 18, so the path is the 13 characters
    // from 5.
    request.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t pos = lineEnd + 2;
    // headerEnd is the line break that ends the last field, so the loop stops before the blank
    // line. Without fields, pos starts beyond headerEnd and nothing is parsed.
    while (pos < headerEnd) {
      const auto end = buffer.find("\r\n", pos);
      const std::string line = buffer.substr(pos, end - pos);
      if (auto field = platform::SplitHeaderLine(line))
        request.headers[field->name] = std::move(field->value);
      pos = end + 2;
    }
    // Without a Content-Length the request has no body.
    std::size_t length = 0;
    if (auto it = request.headers.find("content-length"); it != request.headers.end()) {
      length = std::stoul(it->second);
    }
    while (buffer.size() < headerEnd + 4 + length) {
      const ssize_t n = channel.Read(chunk, sizeof chunk);
      if (n <= 0) return;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    request.body = buffer.substr(headerEnd + 4, length);
    buffer.erase(0, headerEnd + 4 + length);
    // Requests refused with 401 count too.
    ++requests_;

    HttpResponse response;
    if (!DigestValid(request)) {
      response.status = 401;
      response.body.clear();
      // The connection stays open, so the client can repeat the request on it with this nonce.
      response.extraHeaders.push_back(std::string("WWW-Authenticate: Digest realm=\"") + kRealm +
                                      "\", qop=\"auth\", nonce=\"" + kNonce + "\"");
    } else {
      response = handler_(request);
    }
    // Content-Length is what tells the client where the body ends, as the connection is not closed
    // after it.
    std::string out = "HTTP/1.1 " + std::to_string(response.status) +
                      " X\r\nContent-Type: " + response.contentType +
                      "\r\nContent-Length: " + std::to_string(response.body.size()) + "\r\n";
    for (const auto& h : response.extraHeaders) out += h + "\r\n";
    out += "\r\n" + response.body;
    if (!channel.Write(out)) return;
  }
}

}  // namespace onvif::testing
