// The web console: an HTTP server on its own threads that shows the engine's
// status board, the drives and the system log to a browser. It serves only
// its built-in page and its JSON answers, and only on a loopback address
// (another address needs a login and TLS, which it does not offer).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/server_status.h"

namespace httplib {
class Server;
}

namespace web {

constexpr int kDefaultConsolePort = 8780;
// Longest value of one query parameter, and most parameters, of a request.
constexpr std::size_t kMaxParameterValue = 1024;
constexpr std::size_t kMaxParameters = 32;

// What the console shows; the library hands in the engine's, tests their own.
struct ConsoleSources {
  std::function<std::vector<engine::ServerStatus>()> servers;
  std::string logDatabase;     // host path of the system log's database
  std::string configDatabase;  // of the configuration database (missed pieces, offsite queue)
};

struct ConsoleOptions {
  std::string address = "127.0.0.1";
  int port = kDefaultConsolePort;  // 0: any free port (see ConsoleServer::Port)
};

enum class ConsoleOutcome {
  Started,
  NotLoopback,  // the address is not a loopback address
  BindFailed,   // the port is taken or the address is not this host's
  AlreadyRunning,
};

struct ConsoleResult {
  ConsoleOutcome outcome = ConsoleOutcome::Started;
  std::string address;
  int port = 0;

  bool Ok() const { return outcome == ConsoleOutcome::Started; }
  // "web console at http://127.0.0.1:8780/", or why it did not start.
  std::string Describe() const;
};

// 127.0.0.0/8, ::1 and "localhost".
bool IsLoopbackAddress(std::string_view address);

class ConsoleServer {
 public:
  explicit ConsoleServer(ConsoleSources sources);
  ConsoleServer(const ConsoleServer&) = delete;
  ConsoleServer& operator=(const ConsoleServer&) = delete;
  // Stops the server first.
  ~ConsoleServer();

  // Binds and starts serving on a thread of its own.
  ConsoleResult Start(const ConsoleOptions& options);
  // Ends the requests being served and the thread; nothing when not running.
  void Stop();
  // The bound port; 0 while not running.
  int Port() const { return port_; }

 private:
  void AddRoutes();

  ConsoleSources sources_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::atomic<bool> listenEnded_{false};
  int port_ = 0;
};

}  // namespace web
