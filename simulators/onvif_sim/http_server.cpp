/*
 * Reads HTTP requests from sockets, hands each to the handler and sends back its response. Start
 * binds the listener and runs AcceptLoop on a thread of its own, which gives each connection a
 * thread in Serve. Ended connections stay listed until Reap joins them at a later accept. The
 * mutex guards the list and the stopping flag but is not held around the handler, which several
 * connections can call at once. Stop shuts the sockets down to wake blocked threads, then joins
 * them.
 */
#include "simulators/onvif_sim/http_server.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <charconv>
#include <list>
#include <thread>

#include "devices/protocol/socket.h"
#include "platform/sync.h"
#include "platform/text.h"

namespace onvif_sim {

namespace {

constexpr std::size_t kMaxConnections = 32;
constexpr std::size_t kMaxHeaderBytes = std::size_t{16} * 1024;
constexpr std::size_t kMaxBodyBytes = std::size_t{1024} * 1024;
// A client that says nothing for this long loses its connection.
constexpr int kIdleSeconds = 30;

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Payload Too Large";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// Parses the request line and headers of head (without the blank line).
bool ParseHead(const std::string& head, HttpRequest& out) {
  std::size_t pos = head.find("\r\n");
  const std::string line = head.substr(0, pos);
  const auto sp1 = line.find(' ');
  const auto sp2 = line.rfind(' ');
  if (sp1 == std::string::npos || sp2 == sp1) return false;
  out.method = line.substr(0, sp1);
  out.path = line.substr(sp1 + 1, sp2 - sp1 - 1);
  if (line.compare(sp2 + 1, 5, "HTTP/") != 0) return false;
  // pos stays on the CRLF in front of the next header; the last header has none behind it and runs
  // to the end of head.
  while (pos != std::string::npos && pos + 2 < head.size()) {
    const auto next = head.find("\r\n", pos + 2);
    const std::string h =
        head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
    auto field = platform::SplitHeaderLine(h);
    if (!field) return false;
    // A repeated header replaces the value read before it.
    out.headers[field->name] = std::move(field->value);
    pos = next;
  }
  return true;
}

void Send(int fd, const HttpResponse& r, bool close) {
  std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + Reason(r.status) + "\r\n";
  head += "Content-Type: " + r.contentType + "\r\n";
  // On a connection that stays open, this length is how the client finds the end of the body.
  head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
  if (!r.wwwAuthenticate.empty()) head += "WWW-Authenticate: " + r.wwwAuthenticate + "\r\n";
  if (close) head += "Connection: close\r\n";
  head += "\r\n";
  protocol::SendAll(fd, head.data(), head.size());
  protocol::SendAll(fd, r.body.data(), r.body.size());
}

}  // namespace

struct HttpServer::State {
  explicit State(Handler h) : handler(std::move(h)) {}

  struct Connection {
    protocol::Socket socket;
    std::thread thread;
    // Set by the connection's thread as its last step, so the join in Reap has next to nothing
    // left to wait for.
    std::atomic<bool> done{false};
  };

  Handler handler;
  platform::Mutex mutex;
  // Set up before the accept thread starts, shut and closed under the lock.
  protocol::Socket listener;
  std::uint16_t port GUARDED_BY(mutex) = 0;
  std::thread acceptThread GUARDED_BY(mutex);
  std::list<Connection> connections GUARDED_BY(mutex);
  bool stopping GUARDED_BY(mutex) = false;

  void Serve(Connection& c) {
    const int fd = c.socket.Fd();
    timeval timeout{kIdleSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string buffer;
    char chunk[8192];
    for (;;) {
      std::size_t end;
      while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        // Tested before each read, so the buffer can pass the limit by up to one 8192-byte chunk
        // before the request is refused.
        if (buffer.size() > kMaxHeaderBytes)
          return Send(fd, {400, "text/plain", "too long\n", {}}, true);
        const long n = protocol::ReceiveSome(fd, chunk, sizeof chunk);
        if (n <= 0) return;
        buffer.append(chunk, static_cast<std::size_t>(n));
      }
      HttpRequest request;
      if (!ParseHead(buffer.substr(0, end), request)) {
        return Send(fd, {400, "text/plain", "bad request\n", {}}, true);
      }
      // What followed the head stays in buffer: the start of the body, or the next request if the
      // client sent several in a row.
      buffer.erase(0, end + 4);
      std::size_t length = 0;
      if (auto it = request.headers.find("content-length"); it != request.headers.end()) {
        const auto& v = it->second;
        auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), length);
        // The whole value must be a number that fits: an empty value, "12x", "-1" or an overflow
        // gets a 400.
        if (ec != std::errc() || p != v.data() + v.size()) {
          return Send(fd, {400, "text/plain", "bad length\n", {}}, true);
        }
      } else if (request.headers.count("transfer-encoding")) {
        return Send(fd, {400, "text/plain", "chunked bodies are not taken\n", {}}, true);
      }
      if (length > kMaxBodyBytes) return Send(fd, {413, "text/plain", "too large\n", {}}, true);
      while (buffer.size() < length) {
        const long n = protocol::ReceiveSome(fd, chunk, sizeof chunk);
        if (n <= 0) return;
        buffer.append(chunk, static_cast<std::size_t>(n));
      }
      request.body = buffer.substr(0, length);
      buffer.erase(0, length);
      const auto connection = platform::Lower(request.headers["connection"]);
      const bool close = connection == "close";
      Send(fd, handler(request), close);
      if (close) return;
    }
  }

  void Reap() REQUIRES(mutex) {
    for (auto it = connections.begin(); it != connections.end();) {
      if (it->done) {
        it->thread.join();
        it = connections.erase(it);
      } else {
        ++it;
      }
    }
  }

  void AcceptLoop() EXCLUDES(mutex) {
    for (;;) {
      const int fd = accept(listener.Fd(), nullptr, nullptr);
      platform::LockGuard lock(mutex);
      // The flag is read under the lock Stop sets it under, so a new connection is either listed
      // in time for Stop to shut it or turned away here.
      if (stopping) {
        if (fd >= 0) protocol::Socket closeIt(fd);
        return;
      }
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      Reap();
      if (connections.size() >= kMaxConnections) {
        protocol::Socket closeIt(fd);
        continue;
      }
      // A std::list leaves its elements in place, so the thread can keep this reference while
      // other connections come and go.
      auto& c = connections.emplace_back();
      c.socket = protocol::Socket(fd);
      c.thread = std::thread([this, &c] {
        Serve(c);
        // Ends the stream for the client now; the list entry itself waits for Reap or Stop.
        c.socket.Shutdown();
        c.done = true;
      });
    }
  }
};

HttpServer::HttpServer(Handler handler) : state_(std::make_shared<State>(std::move(handler))) {}

HttpServer::~HttpServer() {
  Stop();
}

bool HttpServer::Start(const std::string& address, std::uint16_t port) {
  auto listener = protocol::ListenTcp(address, port);
  if (!listener.Valid()) return false;
  platform::LockGuard lock(state_->mutex);
  // Asked of the socket, because port 0 lets the system choose one.
  state_->port = protocol::LocalPort(listener);
  state_->listener = std::move(listener);
  state_->stopping = false;
  state_->acceptThread = std::thread([s = state_.get()] { s->AcceptLoop(); });
  return true;
}

void HttpServer::Stop() {
  std::thread acceptThread;
  {
    platform::LockGuard lock(state_->mutex);
    if (!state_->acceptThread.joinable()) return;
    state_->stopping = true;
    state_->listener.Shutdown();
    for (auto& c : state_->connections) c.socket.Shutdown();
    // Moved out to be joined without the lock: AcceptLoop takes the mutex after accept returns, so
    // joining under it would deadlock.
    acceptThread = std::move(state_->acceptThread);
  }
  acceptThread.join();
  platform::LockGuard lock(state_->mutex);
  // The accept thread has ended, so the list no longer grows, and Serve itself never takes the
  // mutex that is held here.
  for (auto& c : state_->connections) c.thread.join();
  state_->connections.clear();
  state_->listener.Close();
}

std::uint16_t HttpServer::Port() const {
  platform::LockGuard lock(state_->mutex);
  return state_->port;
}

}  // namespace onvif_sim
