/*
 * Decides who may use the console: it holds the sessions, limits failed logins and serves login,
 * logout and session state. Refused is the gate for a request; it either answers it and returns
 * true or lets it go on to its route. SessionOf underlies it and the handlers, and reads the
 * accounts file each time, so a change there takes effect at once. Login asks the limiter first,
 * then checks the password, then creates the session, whose token travels in the cookie and whose
 * CSRF token travels in the body.
 */
#include "web/console_auth.h"

#include <httplib.h>

#include <algorithm>
#include <array>

#include "web/accounts.h"
#include "web/assets.h"
#include "web/cookies.h"
#include "web/json_text.h"
#include "web/refusal.h"

namespace web {

namespace {

constexpr const char* kLoginHeaderValue = "recolta-console";

// What the login page needs, served to anyone.
// The POSTs there are; any other is refused as a method not allowed.
bool Postable(const std::string& path) {
  // rfind from position 0 is a prefix test. An action that does not exist passes here and is left
  // to the router, which has no route for it.
  return path == "/api/login" || path == "/api/logout" || path.rfind("/api/actions/", 0) == 0;
}

// Paths must match in full. The session state is open so that a page can learn that nobody is
// logged in.
bool OpenToAll(const std::string& path) {
  constexpr std::array<const char*, 5> open = {"/login", "/assets/login.js", "/assets/console.css",
                                               "/assets/icon.svg", "/api/session"};
  return std::find(open.begin(), open.end(), path) != open.end();
}

std::chrono::steady_clock::time_point Now() {
  return std::chrono::steady_clock::now();
}

}  // namespace

// The parameter is moved from first, so sessions_ and limiter_ read the member settings_. That
// needs settings_ to be declared before them in the class.
ConsoleAuth::ConsoleAuth(AuthSettings settings, std::function<void(const std::string&)> log)
    : settings_(std::move(settings)),
      log_(std::move(log)),
      sessions_(settings_.sessions),
      limiter_(settings_.logins) {}

std::optional<Session> ConsoleAuth::SessionOf(const httplib::Request& req) {
  const SessionCookie cookie = ReadSessionCookie(req.get_header_value("Cookie"));
  if (cookie.outcome != CookieOutcome::kToken) return std::nullopt;
  auto session = sessions_.Find(cookie.token, Now());
  if (!session) return std::nullopt;
  // A removed account's sessions end with its next request.
  const auto accounts = ReadAccounts(settings_.accountsFile);
  // A file that cannot be read counts like a removed account: nobody stays logged in on a list
  // that cannot be checked. All sessions of the account end, not just this one.
  if (!accounts || std::none_of(accounts->begin(), accounts->end(),
                                [&](const Account& a) { return a.name == session->account; })) {
    sessions_.EndAccount(session->account);
    return std::nullopt;
  }
  return session;
}

bool ConsoleAuth::Refused(const httplib::Request& req, httplib::Response& res) {
  // Several Cookie headers are refused because reading one of them would leave open which session
  // is meant. The answer clears the cookie, so the browser's next request is not stuck on the same
  // one.
  if (req.get_header_value_count("Cookie") > 1 ||
      ReadSessionCookie(req.get_header_value("Cookie")).outcome == CookieOutcome::kMalformed) {
    res.set_header("Set-Cookie", ClearSessionCookie(settings_.secure));
    Refuse(res, 400, "bad cookie");
    return true;
  }
  const auto session = SessionOf(req);
  if (req.method == "GET" || req.method == "HEAD") {
    if (!settings_.loginForReading || session || OpenToAll(req.path)) return false;
    // Only the start page leads on to the login page; other paths get a plain 401, which a script
    // can tell from a real answer.
    if (req.path == "/") {
      res.status = 303;
      res.set_header("Location", "/login");
      return true;
    }
    Refuse(res, 401, "login required");
    return true;
  }
  // Comes before the session check, so a method or path that is not served gets 405 with or
  // without a login.
  if (req.method != "POST" || !Postable(req.path)) {
    Refuse(res, 405, "method not allowed");
    return true;
  }
  // A login has no session yet and so no CSRF token to compare. The fixed header takes its place:
  // an HTML form cannot set one, and a script of another origin needs the server's consent to send
  // it.
  if (req.path == "/api/login") {
    if (req.get_header_value(kLoginHeader) == kLoginHeaderValue) return false;
    Refuse(res, 403, "a login comes from the console's login page");
    return true;
  }
  if (!session) {
    Refuse(res, 401, "login required");
    return true;
  }
  if (!CsrfMatches(session->csrf, req.get_header_value(kCsrfHeader))) {
    Refuse(res, 403, "missing or wrong CSRF token");
    return true;
  }
  return false;
}

void ConsoleAuth::Login(const httplib::Request& req, httplib::Response& res) {
  const std::string user = req.get_param_value("user");
  const std::string password = req.get_param_value("password");
  const std::string& peer = req.remote_addr;
  // Asked before the accounts are read and the password is checked, so an attempt made during the
  // wait costs little and is not counted again.
  const auto wait = limiter_.WaitFor(peer, user, Now());
  if (wait.count() > 0) {
    res.set_header("Retry-After", std::to_string(wait.count()));
    return Refuse(res, 429,
                  "too many failed logins: try again in " + std::to_string(wait.count()) + " s");
  }
  AccountResult read;
  const auto accounts = ReadAccounts(settings_.accountsFile, &read);
  // An unreadable accounts file is no wrong password: it gets 503 and does not count against the
  // peer or user.
  if (!accounts) return Refuse(res, 503, read.Describe(""));
  bool ok = false;
  {
    // One password check at a time, however many logins arrive together. The lock covers nothing
    // else, so the file is read and the answer written outside it.
    std::lock_guard guard(hashing_);
    ok = CheckLogin(*accounts, user, password);
  }
  if (!ok) {
    limiter_.Failed(peer, user, Now());
    // A name typed that is no account may be a password typed in the wrong field.
    const bool known = std::any_of(accounts->begin(), accounts->end(),
                                   [&](const Account& a) { return a.name == user; });
    log_("Web Console Login Failed: " + (known ? user : std::string("unknown account")) + " from " +
         peer);
    // The same answer for an unknown name and a wrong password, so it does not reveal which
    // accounts exist; only the log tells them apart.
    return Refuse(res, 401, "wrong user or password");
  }
  limiter_.Succeeded(peer, user);
  const Session session = sessions_.Create(user, Now());
  log_("Web Console Login: " + user + " from " + peer);
  res.set_header("Set-Cookie",
                 SetSessionCookie(session.token, settings_.sessions.lifetime, settings_.secure));
  // The page sends csrf back as a header with each later POST, where Refused compares it with the
  // session's.
  res.set_content(
      "{\"account\":" + JsonString(user) + ",\"csrf\":" + JsonString(session.csrf) + "}",
      "application/json; charset=utf-8");
}

void ConsoleAuth::Logout(const httplib::Request& req, httplib::Response& res) {
  // Without a session there is nothing to end or log, but the cookie is cleared all the same, so
  // logging out twice does no harm.
  if (const auto session = SessionOf(req)) {
    sessions_.End(session->token);
    log_("Web Console Logout: " + session->account);
  }
  res.set_header("Set-Cookie", ClearSessionCookie(settings_.secure));
  res.set_content("{}", "application/json; charset=utf-8");
}

// Gives account and csrf as null without a session, so a reloaded page can get its CSRF token
// again from the cookie alone.
void ConsoleAuth::Describe(const httplib::Request& req, httplib::Response& res) {
  const auto session = SessionOf(req);
  res.set_content(std::string("{\"account\":") + (session ? JsonString(session->account) : "null") +
                      ",\"csrf\":" + (session ? JsonString(session->csrf) : "null") +
                      ",\"loginForReading\":" + (settings_.loginForReading ? "true" : "false") +
                      "}",
                  "application/json; charset=utf-8");
}

// The handlers keep this, so the object must outlive the server's use of its routes.
void ConsoleAuth::AddRoutes(httplib::Server& server) {
  server.Get("/login", [](const httplib::Request&, httplib::Response& res) {
    const auto page = FindAsset("login.html");
    res.set_content(std::string(page->body), std::string(page->contentType).c_str());
  });
  server.Post("/api/login",
              [this](const httplib::Request& req, httplib::Response& res) { Login(req, res); });
  server.Post("/api/logout",
              [this](const httplib::Request& req, httplib::Response& res) { Logout(req, res); });
  server.Get("/api/session",
             [this](const httplib::Request& req, httplib::Response& res) { Describe(req, res); });
}

}  // namespace web
