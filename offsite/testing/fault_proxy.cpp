#include "offsite/testing/fault_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <sstream>

namespace offsite::testing {

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The value of a header in a block of "Name: value\r\n" lines, or "".
std::string HeaderOf(const std::string& head, const std::string& name) {
  std::istringstream lines(head);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || Lower(line.substr(0, colon)) != name) continue;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
    return value;
  }
  return {};
}

std::optional<std::string> Param(const std::string& query, const std::string& name) {
  std::istringstream params(query);
  for (std::string param; std::getline(params, param, '&');) {
    const std::size_t equals = param.find('=');
    if (param.substr(0, equals) == name)
      return equals == std::string::npos ? std::string() : param.substr(equals + 1);
  }
  return std::nullopt;
}

bool HasParam(const std::string& query, const std::string& name) {
  return Param(query, name).has_value();
}

bool SendAll(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads until the blank line, then the body its Content-Length gives.
bool ReadRequest(int fd, std::string* head, std::string* body) {
  std::string data;
  char buffer[65536];
  std::size_t end;
  while ((end = data.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  *head = data.substr(0, end + 2);
  *body = data.substr(end + 4);
  const std::size_t length = std::strtoull(HeaderOf(*head, "content-length").c_str(), nullptr, 10);
  while (body->size() < length) {
    const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) return false;
    body->append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

std::string Dechunked(const std::string& chunked) {
  std::string out;
  std::size_t at = 0;
  while (at < chunked.size()) {
    const std::size_t line = chunked.find("\r\n", at);
    if (line == std::string::npos) break;
    const std::size_t size = std::strtoull(chunked.substr(at, line - at).c_str(), nullptr, 16);
    if (size == 0) break;
    out += chunked.substr(line + 2, size);
    at = line + 2 + size + 2;
  }
  return out;
}

std::string HttpDate(std::time_t when) {
  std::tm utc{};
  gmtime_r(&when, &utc);
  char text[64];
  std::strftime(text, sizeof(text), "%a, %d %b %Y %H:%M:%S GMT", &utc);
  return text;
}

std::string ErrorDocument(const std::string& code, const std::string& message) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>" + code + "</Code><Message>" +
         message + "</Message></Error>";
}

}  // namespace

struct FaultProxy::Exchange {
  std::string method;
  std::string path;
  std::string query;
  std::string head;  // the request line and headers
  std::string body;

  bool ObjectListing() const { return method == "GET" && HasParam(query, "list-type"); }
  bool UploadListing() const { return method == "GET" && HasParam(query, "uploads"); }
  // "/bucket/key": a key below the bucket.
  bool OfAnObject() const { return path.find('/', 1) != std::string::npos; }
  bool ObjectRead() const { return method == "GET" && query.empty() && OfAnObject(); }
  bool PartSent() const { return method == "PUT" && HasParam(query, "partNumber"); }
  int PartNumber() const { return std::atoi(Param(query, "partNumber").value_or("0").c_str()); }
  bool ObjectSent() const { return method == "PUT" && !PartSent() && OfAnObject(); }
};

FaultProxy::FaultProxy(const std::string& storeUrl) {
  const std::string hostPort = storeUrl.substr(storeUrl.find("://") + 3);
  storeHost_ = hostPort.substr(0, hostPort.find(':'));
  storePort_ = std::atoi(hostPort.substr(hostPort.find(':') + 1).c_str());
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      listen(listener_, 64) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
    return;
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
}

FaultProxy::~FaultProxy() {
  stop_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> connections;
  {
    platform::LockGuard guard(mutex_);
    connections.swap(connections_);
  }
  for (std::thread& connection : connections) connection.join();
  if (listener_ >= 0) close(listener_);
}

std::string FaultProxy::Url() const {
  return listener_ < 0 ? std::string() : "http://127.0.0.1:" + std::to_string(port_);
}

void FaultProxy::SetFault(Fault fault, int times) {
  platform::LockGuard guard(mutex_);
  fault_ = fault;
  left_ = times;
  pages_ = 0;
  partsDenied_.clear();
}

void FaultProxy::DenyParts(std::set<int> partNumbers) {
  SetFault(partNumbers.empty() ? Fault::kNone : Fault::kDeniedParts);
  platform::LockGuard guard(mutex_);
  partsDenied_ = std::move(partNumbers);
}

void FaultProxy::Accept() {
  while (!stop_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (poll(&waiting, 1, 50) <= 0) continue;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    platform::LockGuard guard(mutex_);
    connections_.emplace_back([this, client] { Serve(client); });
  }
}

void FaultProxy::Serve(int client) {
  timeval timeout{30, 0};
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  Exchange exchange;
  if (ReadRequest(client, &exchange.head, &exchange.body)) {
    ++requests_;
    std::istringstream line(exchange.head);
    std::string target;
    line >> exchange.method >> target;
    exchange.path = target.substr(0, target.find('?'));
    if (target.find('?') != std::string::npos) exchange.query = target.substr(target.find('?') + 1);
    Fault fault = Fault::kNone;
    {
      platform::LockGuard guard(mutex_);
      if (left_ > 0 && Spoils(exchange)) {
        --left_;
        fault = fault_;
      }
    }
    if (fault != Fault::kNone) ++spoilt_;
    Answer(client, exchange, fault);
  }
  close(client);
}

bool FaultProxy::Spoils(const Exchange& exchange) {
  switch (fault_) {
    case Fault::kNone:
      return false;
    case Fault::kRepeatedToken:
    case Fault::kEndlessTokens:
    case Fault::kNotAListing:
      return exchange.ObjectListing();
    case Fault::kAlternatingMarkers:
      return exchange.UploadListing();
    case Fault::kHugeBody:
      return exchange.ObjectListing() || exchange.ObjectRead();
    case Fault::kStall:
    case Fault::kSkewedDate:
      return true;
    case Fault::kFailedPuts:
      return exchange.ObjectSent();
    case Fault::kDeniedParts:
      return exchange.PartSent() &&
             (partsDenied_.empty() || partsDenied_.count(exchange.PartNumber()) != 0);
  }
  return false;
}

void FaultProxy::Answer(int client, Exchange& exchange, Fault fault) {
  const auto answer = [&](const std::string& status, const std::string& body,
                          const std::string& extra = {}) {
    SendAll(client, "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\n" + extra + "Connection: close\r\n\r\n" +
                        (exchange.method == "HEAD" ? std::string() : body));
  };
  int page = 0;
  {
    platform::LockGuard guard(mutex_);
    page = ++pages_;
  }
  switch (fault) {
    case Fault::kRepeatedToken:
    case Fault::kEndlessTokens:
      answer("200 OK", "<ListBucketResult><IsTruncated>true</IsTruncated><Contents><Key>k" +
                           std::to_string(page) +
                           "</Key><Size>1</Size></Contents><NextContinuationToken>" +
                           (fault == Fault::kRepeatedToken ? std::string("same")
                                                           : "page-" + std::to_string(page)) +
                           "</NextContinuationToken></ListBucketResult>");
      return;
    case Fault::kAlternatingMarkers:
      answer("200 OK", std::string("<ListMultipartUploadsResult><IsTruncated>true</IsTruncated>") +
                           "<NextKeyMarker>" + (page % 2 ? "a" : "b") +
                           "</NextKeyMarker><NextUploadIdMarker>" + (page % 2 ? "1" : "2") +
                           "</NextUploadIdMarker></ListMultipartUploadsResult>");
      return;
    case Fault::kHugeBody: {
      if (!SendAll(client, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kHugeBytes) +
                               "\r\nConnection: close\r\n\r\n<ListBucketResult>"))
        return;
      const std::string filler(1 << 16, ' ');
      for (std::size_t sent = 18; sent < kHugeBytes && !stop_; sent += filler.size()) {
        if (!SendAll(client, filler.substr(0, kHugeBytes - sent))) return;
      }
      return;
    }
    case Fault::kNotAListing:
      answer("200 OK", "<html><head><title>Portal</title></head><body>Sign in</body></html>",
             "Content-Type: text/html\r\n");
      return;
    case Fault::kSkewedDate:
      answer("403 Forbidden",
             ErrorDocument("RequestTimeTooSkewed",
                           "The difference between the request time and the server's time is "
                           "too large."),
             "Date: " + HttpDate(std::time(nullptr) - kSkewSeconds) + "\r\n");
      return;
    case Fault::kFailedPuts:
      answer("500 Internal Server Error", ErrorDocument("InternalError", "spoilt by the proxy"));
      return;
    case Fault::kDeniedParts:
      answer("403 Forbidden", ErrorDocument("AccessDenied", "spoilt by the proxy"));
      return;
    case Fault::kNone:
    case Fault::kStall:
      break;
  }

  // To the store, as one request on a connection of its own.
  const int store = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(storePort_));
  inet_pton(AF_INET, storeHost_.c_str(), &address.sin_addr);
  timeval timeout{60, 0};
  setsockopt(store, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  std::string reply;
  if (connect(store, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      SendAll(store, exchange.head + "Connection: close\r\n\r\n" + exchange.body)) {
    char buffer[65536];
    ssize_t n;
    while ((n = recv(store, buffer, sizeof(buffer), 0)) > 0)
      reply.append(buffer, static_cast<std::size_t>(n));
  }
  close(store);
  const std::size_t end = reply.find("\r\n\r\n");
  if (end == std::string::npos) return;  // the store went: so does the answer
  const std::string head = reply.substr(0, end + 2);
  std::string body = reply.substr(end + 4);
  if (Lower(HeaderOf(head, "transfer-encoding")) == "chunked") body = Dechunked(body);
  // The store's headers, but for how the body travels.
  std::string out;
  std::istringstream lines(head);
  for (std::string line; std::getline(lines, line);) {
    const std::string name = Lower(line.substr(0, line.find(':')));
    if (name == "transfer-encoding" || name == "connection" ||
        (name == "content-length" && exchange.method != "HEAD"))
      continue;
    out += line + "\n";
  }
  if (exchange.method != "HEAD") out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n" + body;
  if (fault != Fault::kStall) {
    SendAll(client, out);
    return;
  }
  for (std::size_t i = 0; i < std::min<std::size_t>(out.size(), 20) && !stop_; ++i) {
    if (!SendAll(client, out.substr(i, 1))) return;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

}  // namespace offsite::testing
