// A small HTTP/1.1 server over sockets for the SOAP services: one thread per
// connection (at most 32 at once), persistent connections, bodies by
// Content-Length up to 1 MiB.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace onvif_sim {

struct HttpRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct HttpResponse {
  int status = 200;
  std::string contentType = "application/soap+xml; charset=utf-8";
  std::string body;
  std::string wwwAuthenticate;  // sent as WWW-Authenticate when not empty
};

class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  explicit HttpServer(Handler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on address:port (0 = ephemeral); false when it cannot bind.
  bool Start(const std::string& address, std::uint16_t port);
  // Closes the listener and every connection, and waits for their threads.
  void Stop();
  std::uint16_t Port() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace onvif_sim
