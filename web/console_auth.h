// The console's door: who is logged in, which requests need a login, the
// CSRF token of actions, and the login, logout and session answers.
//
// Beyond loopback (or with the login forced) nothing but the login page and
// its script and style is served without a session; on loopback reading
// stays open. Every POST but the login needs a session and its CSRF token in
// the X-CSRF-Token header. The login itself needs the X-Requested-With
// header, which a page of another site cannot send without the console's
// consent, and it never gives that.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "web/login_limiter.h"
#include "web/sessions.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace web {

struct AuthSettings {
  std::string accountsFile;      // host path of WebAccounts.txt
  bool loginForReading = false;  // beyond loopback, or forced
  bool secure = false;           // served over TLS: cookies are Secure
  SessionLimits sessions;
  LoginLimits logins;
};

constexpr const char* kCsrfHeader = "X-CSRF-Token";
constexpr const char* kLoginHeader = "X-Requested-With";

class ConsoleAuth {
 public:
  // log: a line of the system log (logins, failures, logouts).
  ConsoleAuth(AuthSettings settings, std::function<void(const std::string&)> log);

  // For the pre-routing handler: true when the request was answered
  // (refused or sent to the login page) and must go no further.
  bool Refused(const httplib::Request& req, httplib::Response& res);
  // The session of a request that Refused let through; null when it has none.
  std::optional<Session> SessionOf(const httplib::Request& req);

  // /login, /api/login, /api/logout, /api/session.
  void AddRoutes(httplib::Server& server);

 private:
  void Login(const httplib::Request& req, httplib::Response& res);
  void Logout(const httplib::Request& req, httplib::Response& res);
  void Describe(const httplib::Request& req, httplib::Response& res);

  const AuthSettings settings_;
  std::function<void(const std::string&)> log_;
  SessionTable sessions_;
  LoginLimiter limiter_;
  // One password hash at a time: each takes tens of megabytes.
  std::mutex hashing_;
};

}  // namespace web
