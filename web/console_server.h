// The web console: an HTTP server on its own threads that shows the engine's
// status board, the drives and the system log to a browser. It serves only
// its built-in page and its JSON answers. On a loopback address it may speak
// plain HTTP and reading needs no login; another address needs TLS and
// accounts, and then nothing but the login page is served without a login.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/server_status.h"
#include "web/console_actions.h"
#include "web/login_limiter.h"
#include "web/sessions.h"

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
  // A line in the system log: logins, actions and who did them.
  std::function<void(const std::string&)> log;
  EngineActions engine;  // start, stop, resume; null: none offered
};

struct ConsoleOptions {
  std::string address = "127.0.0.1";
  int port = kDefaultConsolePort;  // 0: any free port (see ConsoleServer::Port)
  // PEM files; TLS when both are given.
  std::string certificateFile;
  std::string keyFile;
  std::string accountsFile;      // host path of the accounts
  bool loginForReading = false;  // on loopback too; always beyond it
  SessionLimits sessions;
  LoginLimits logins;
};

enum class ConsoleOutcome {
  Started,
  NotLoopback,     // the address is not a loopback address, and no TLS
  NoAccounts,      // a login is needed to read, and there is no account
  BadCertificate,  // the certificate or key cannot be read, or do not match
  BindFailed,      // the port is taken or the address is not this host's
  AlreadyRunning,
};

struct ConsoleResult {
  ConsoleOutcome outcome = ConsoleOutcome::Started;
  std::string address;
  int port = 0;
  bool tls = false;
  std::string fingerprint;  // SHA-256 of the certificate, "AB:CD:..."
  std::string detail;       // why the accounts could not be read

  bool Ok() const { return outcome == ConsoleOutcome::Started; }
  // "web console at http://127.0.0.1:8780/", with the certificate's
  // fingerprint over TLS, or why it did not start.
  std::string Describe() const;
};

// 127.0.0.0/8, ::1 and "localhost".
bool IsLoopbackAddress(std::string_view address);

class ConsoleAuth;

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
  bool Misdirected(const std::string& host) const;

  ConsoleSources sources_;
  bool anyHost_ = false;  // bound beyond loopback: asked by any name
  std::unique_ptr<ConsoleAuth> auth_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::atomic<bool> listenEnded_{false};
  int port_ = 0;
};

}  // namespace web
