/*
 * Runs the console's web server. Start checks address, accounts and certificate, builds a plain or
 * TLS server with its login guard, adds the routes, binds, and listens on a thread until Stop.
 * Each request first passes the pre-routing handler, which checks Host, parameters and login; then
 * a route answers with a built-in asset, JSON from the drives and databases, or the bytes of a
 * piece. A set server_ marks the console as running, and auth_ must live as long as it does, since
 * the handlers use it. Start and Stop change these members without a lock, so calls to them must
 * not overlap.
 */
#include "web/console_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/local_time.h"
#include "web/accounts.h"
#include "web/assets.h"
#include "web/calendar.h"
#include "web/calendar_marks.h"
#include "web/console_auth.h"
#include "web/log_query.h"
#include "web/overview.h"
#include "web/piece_files.h"
#include "web/playable_piece.h"
#include "web/refusal.h"
#include "web/tls_identity.h"

namespace web {

namespace {

// The page loads only its own script and style and asks only its own origin.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; media-src 'self'; base-uri 'none'; form-action 'self'; "
    "frame-ancestors 'none'";

// The local date, not UTC, with dashes: 2027-01-01, where the paths of pieces write 20270101.
std::string Today() {
  platform::SYSTEMTIME now{};
  platform::GetLocalTime(&now);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", now.wYear, now.wMonth, now.wDay);
  return text;
}

// Refuse writes the answer and returns nothing, so "return Refuse(...)" answers and leaves in one
// step, here and in the routes below.
void ServeAsset(httplib::Response& res, std::string_view name) {
  const auto asset = FindAsset(name);
  if (!asset) return Refuse(res, 404, "not found");
  res.set_content(std::string(asset->body), std::string(asset->contentType).c_str());
}

// Checks the five parts of the path, finds and opens the piece, then hands the library a provider
// that reads it block by block, so a long recording is not held in memory.
void ServePiece(const httplib::Request& req, httplib::Response& res) {
  const std::string drive = req.matches[1].str();
  const std::string day = req.matches[2].str();
  const std::string server = req.matches[3].str();
  const std::string channel = req.matches[4].str();
  const std::string name = req.matches[5].str();
  // The route's pattern lets a part be empty or "..", so each is checked before FindPiece sees it.
  // A malformed part is 400 (drive "d" or ".."); a well-formed one that names no piece is 404.
  if (drive.size() != 1 || drive[0] < 'A' || drive[0] > 'Z' || !IsDayText(day) ||
      !IsFolderName(server) || !IsFolderName(channel) || !IsPieceName(name))
    return Refuse(res, 400, "bad piece");
  const auto path = FindPiece(drive[0], day, server, channel, name);
  // Shared because the provider below runs after this function has returned, and it must be
  // copyable, which a stream is not.
  auto file = std::make_shared<std::ifstream>();
  // Opened at its end, so that tellg below gives the size.
  if (path) file->open(*path, std::ios::binary | std::ios::ate);
  // A piece that vanishes between being found and being opened is also a 404.
  if (!path || !*file) return Refuse(res, 404, "not found");
  const auto size = static_cast<std::size_t>(file->tellg());
  if (req.get_param_value("download") == "1")
    res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
  res.set_content_provider(size, "video/mp4",
                           [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             // The library calls this again with what is left until the range is
                             // sent. A range of 200,000 bytes takes three blocks of 65,536 and a
                             // last one of 3,392.
                             char buffer[64 * 1024];
                             // Seeks on every call, because a range may begin anywhere in the
                             // file.
                             file->seekg(static_cast<std::streamoff>(offset));
                             const auto want = std::min(length, sizeof buffer);
                             file->read(buffer, static_cast<std::streamsize>(want));
                             const auto got = static_cast<std::size_t>(file->gcount());
                             // False cuts the answer off: the file has become shorter than the
                             // size announced, or the client is gone.
                             return got > 0 && sink.write(buffer, got);
                           });
}

// False both for an unreadable file and for an empty list. Only the unreadable file fills detail,
// and ConsoleResult::Describe picks its wording by that.
bool HasAccounts(const std::string& file, std::string* detail) {
  AccountResult read;
  const auto accounts = ReadAccounts(file, &read);
  if (!accounts) *detail = read.Describe("");
  return accounts && !accounts->empty();
}

}  // namespace

std::string ConsoleResult::Describe() const {
  const std::string where = address + ":" + std::to_string(port);
  switch (outcome) {
    case ConsoleOutcome::Started:
      return std::string("web console at ") + (tls ? "https://" : "http://") +
             (address.find(':') != std::string::npos ? "[" + address + "]:" + std::to_string(port)
                                                     : where) +
             "/" + (fingerprint.empty() ? "" : " (certificate SHA-256 " + fingerprint + ")");
    case ConsoleOutcome::NotLoopback:
      return "web console not started: " + address +
             " is not a loopback address: another address is served only over TLS and with a "
             "login";
    case ConsoleOutcome::NoAccounts:
      return "web console not started: a login is needed on " + address +
             (detail.empty() ? ", and there is no account (add one with: recolta-ctl web user add "
                               "NAME)"
                             : ", and " + detail);
    case ConsoleOutcome::BadCertificate:
      return "web console not started: the certificate or its key cannot be used" +
             (detail.empty() ? "" : ": " + detail);
    case ConsoleOutcome::BindFailed:
      return "web console not started: cannot listen on " + where;
    case ConsoleOutcome::AlreadyRunning:
      return "web console already running";
  }
  // Reached only by a value outside the enum, since each outcome returns above.
  return "";
}

bool IsLoopbackAddress(std::string_view address) {
  // The one name accepted. Anything else must be a numeric address, as no name is looked up.
  if (address == "localhost") return true;
  // inet_pton needs a terminated string, which a string_view does not promise.
  const std::string text(address);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  // Only ::1 passes. The any-address "::" parses but is not loopback; an empty text or a trailing
  // blank does not parse. All of these count as beyond loopback, which is the stricter side.
  return inet_pton(AF_INET6, text.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

ConsoleServer::ConsoleServer(ConsoleSources sources) : sources_(std::move(sources)) {}

ConsoleServer::~ConsoleServer() {
  // Destroying a thread that was not joined would end the program.
  Stop();
}

// The checks work on locals, so a refusal before the bind leaves the object untouched, and a
// failed bind clears what was built. Either way Start may be called again.
ConsoleResult ConsoleServer::Start(const ConsoleOptions& options) {
  ConsoleResult result;
  result.address = options.address;
  result.port = options.port;
  if (server_) {
    result.outcome = ConsoleOutcome::AlreadyRunning;
    return result;
  }
  const bool loopback = IsLoopbackAddress(options.address);
  // One file without the other counts as no TLS: plain HTTP on loopback, a refusal elsewhere.
  result.tls = !options.certificateFile.empty() && !options.keyFile.empty();
  if (!loopback && !result.tls) {
    result.outcome = ConsoleOutcome::NotLoopback;
    return result;
  }
  AuthSettings auth;
  auth.accountsFile = options.accountsFile;
  // Beyond loopback the login is forced, whatever the option says.
  auth.loginForReading = options.loginForReading || !loopback;
  auth.secure = result.tls;
  auth.sessions = options.sessions;
  auth.logins = options.logins;
  // With open reading the accounts are not looked at, so a loopback console starts without any.
  if (auth.loginForReading && !HasAccounts(options.accountsFile, &result.detail)) {
    result.outcome = ConsoleOutcome::NoAccounts;
    return result;
  }
  if (result.tls) {
    result.fingerprint = CertificateFingerprint(options.certificateFile);
    auto tls = std::make_unique<httplib::SSLServer>(options.certificateFile.c_str(),
                                                    options.keyFile.c_str());
    // Kept in a local until both checks pass: server_ set to a server that cannot serve would make
    // the next Start answer AlreadyRunning.
    if (result.fingerprint.empty() || !tls->is_valid()) {
      result.detail = options.certificateFile + ", " + options.keyFile;
      result.outcome = ConsoleOutcome::BadCertificate;
      return result;
    }
    // Nothing older than TLS 1.2, whatever the library's default.
    SSL_CTX_set_min_proto_version(tls->ssl_context(), TLS1_2_VERSION);
    server_ = std::move(tls);
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  anyHost_ = !loopback;
  // Calling an empty std::function throws, so a missing log becomes one that does nothing.
  if (!sources_.log) sources_.log = [](const std::string&) {};
  // Must exist before AddRoutes, which hands it to the handlers by reference.
  auth_ = std::make_unique<ConsoleAuth>(auth, sources_.log);
  AddRoutes();
  // The library answers a free-port bind with the port and a fixed-port bind with yes or no. Both
  // become a port here, or -1 on failure.
  const int port = options.port == 0
                       ? server_->bind_to_any_port(options.address)
                       : (server_->bind_to_port(options.address, options.port) ? options.port : -1);
  if (port <= 0) {
    server_.reset();
    auth_.reset();
    result.outcome = ConsoleOutcome::BindFailed;
    return result;
  }
  // Set before the thread starts, because Misdirected compares each Host with it: a request served
  // earlier would be refused with 421.
  port_ = port;
  result.port = port;
  listenEnded_ = false;
  // The thread gets the bare pointer, which stays good because Stop joins before it resets
  // server_.
  thread_ = std::thread([this, server = server_.get()] {
    server->listen_after_bind();
    // Set however listening ends, so that a loop that never came up cannot leave the wait below
    // spinning.
    listenEnded_ = true;
  });
  // The library's stop is lost when it comes before its loop runs.
  while (!server_->is_running() && !listenEnded_)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return result;
}

// The order matters: stop ends the loop, the join waits for it, and only then may the server go.
// auth_ goes last, as the server's handlers refer to it.
void ConsoleServer::Stop() {
  if (!server_) return;
  server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
  auth_.reset();
  port_ = 0;
}

bool ConsoleServer::Misdirected(const std::string& host) const {
  // Bound beyond loopback, the console is reached by whatever name the
  // network gives it, and nothing is read without a login.
  if (anyHost_) return false;
  const std::string port = ":" + std::to_string(port_);
  return host != "127.0.0.1" + port && host != "localhost" + port && host != "[::1]" + port;
}

// Runs once for each new server_. The handlers capture this, which holds because Stop ends them
// before the object goes.
void ConsoleServer::AddRoutes() {
  httplib::Server& server = *server_;
  server.set_default_headers({
      {"Content-Security-Policy", kContentSecurityPolicy},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
      {"Cache-Control", "no-store"},
  });
  server.set_payload_max_length(std::size_t{64} * 1024);
  // The library's default also sets SO_REUSEPORT, which lets a second
  // process take a share of the console's connections.
  server.set_socket_options([](int sock) {
    // SO_REUSEADDR alone lets a restarted console bind while old connections are still closing,
    // yet a port with a live listener stays refused.
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // A page of another site that a name resolving to 127.0.0.1 brought in
    // must not read the console: only requests addressed to this host by
    // its own name are answered.
    if (Misdirected(req.get_header_value("Host"))) {
      Refuse(res, 421, "misdirected request");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.params.size() > kMaxParameters) {
      Refuse(res, 414, "too many parameters");
      return httplib::Server::HandlerResponse::Handled;
    }
    for (const auto& [name, value] : req.params) {
      // Names are bounded like values: 1024 characters pass, 1025 do not.
      if (name.size() > kMaxParameterValue || value.size() > kMaxParameterValue) {
        Refuse(res, 414, "parameter too long");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    // The login comes last, after the cheap checks. Handled means that no route runs.
    return auth_->Refused(req, res) ? httplib::Server::HandlerResponse::Handled
                                    : httplib::Server::HandlerResponse::Unhandled;
  });
  auth_->AddRoutes(server);
  AddActionRoutes(server, *auth_, sources_.engine, sources_.log);
  server.Get(
      "/", [](const httplib::Request&, httplib::Response& res) { ServeAsset(res, "index.html"); });
  // One lowercase name and one of three extensions, without a slash, so index.html is reached
  // through "/" alone. The first match is the whole name, the second its extension.
  server.Get(R"(/assets/([a-z_]+\.(css|js|svg)))",
             [](const httplib::Request& req, httplib::Response& res) {
               ServeAsset(res, req.matches[1].str());
             });
  server.Get("/api/overview", [this](const httplib::Request&, httplib::Response& res) {
    const auto servers =
        sources_.servers ? sources_.servers() : std::vector<engine::ServerStatus>{};
    // Seconds since the epoch, the same in every time zone, while Today() beside it is the local
    // date.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    res.set_content(OverviewJson(servers, ReadDriveUse(), now, Today(),
                                 ReadRecorderActivity(ServerNames(servers), sources_.configDatabase,
                                                      sources_.logDatabase)),
                    "application/json; charset=utf-8");
  });
  server.Get("/api/log", [this](const httplib::Request& req, httplib::Response& res) {
    std::string error;
    const auto filter = ParseLogFilter(req.params, &error);
    // A filter that does not parse is the caller's error, 400; a query that fails is the
    // console's, 503.
    if (!filter) return Refuse(res, 400, error);
    const auto page = QueryLog(sources_.logDatabase, *filter, &error);
    if (!page) return Refuse(res, 503, error);
    res.set_content(LogPageJson(*page), "application/json; charset=utf-8");
  });
  server.Get("/api/days", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(DaysJson(ListDays()), "application/json; charset=utf-8");
  });
  server.Get("/api/pieces", [](const httplib::Request& req, httplib::Response& res) {
    const std::string day = req.get_param_value("day");
    // Exactly one parameter, so an extra or repeated one is refused and not ignored.
    if (req.params.size() != 1 || !IsDayText(day)) return Refuse(res, 400, "bad day");
    res.set_content(PiecesJson(ListPieces(day)), "application/json; charset=utf-8");
  });
  server.Get("/api/calendar", [this](const httplib::Request& req, httplib::Response& res) {
    // Used when days is absent or empty.
    int count = 14;
    const std::string text = req.get_param_value("days");
    if (!text.empty()) {
      char* end = nullptr;
      const long asked = std::strtol(text.c_str(), &end, 10);
      // "1x" stops at the x and "0" is below the range, so both are 400. A number too big for a
      // long comes back as the largest long and fails the upper bound.
      if (*end != '\0' || asked < 1 || asked > kMaxCalendarDays)
        return Refuse(res, 400, "bad days");
      count = static_cast<int>(asked);
    }
    res.set_content(CalendarAnswer(count, sources_.configDatabase, sources_.logDatabase),
                    "application/json; charset=utf-8");
  });
  // /pieces/<drive>/<day>/<server>/<channel>/<name>, each part as the
  // listing gave it; ?download=1 asks the browser to save it.
  server.Get(R"(/pieces/([^/]*)/([^/]*)/([^/]*)/([^/]*)/([^/]*))",
             [](const httplib::Request& req, httplib::Response& res) { ServePiece(req, res); });
  server.Get(kPlayablePiecePattern, ServePlayablePiece);
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // Keeps the text of a refusal made above. Only answers the library made itself, such as 404
    // for a path without a route, arrive empty and get a body here.
    if (res.body.empty()) Refuse(res, res.status, res.status == 404 ? "not found" : "refused");
  });
}

}  // namespace web
