// What the console lets a logged-in account do, only what the engine offers:
// start, stop and resume a server's backup, and verify a backed-up day
// against its manifests (read-only). Each is a POST of
// /api/actions/<start|stop|resume|verify> with the server (and, to verify,
// the day) as form fields; each is logged with the account that did it.
#pragma once

#include <functional>
#include <string>

namespace httplib {
class Server;
}

namespace web {

class ConsoleAuth;

enum class ActionKind { kStart, kStop, kResume, kVerify };

struct ActionRequest {
  ActionKind kind = ActionKind::kStart;
  std::string server;
  std::string day;  // "yyyymmdd", to verify
};

enum class ActionOutcome {
  kDone,
  kRefused,   // the engine would not (not logged in, nothing due, ...)
  kUnknown,   // no such server
  kDamaged,   // verify found damage
  kNoEngine,  // the engine is not running or did not answer
};

struct ActionResult {
  ActionOutcome outcome = ActionOutcome::kDone;
  std::string message;  // a sentence for the page and the log
};

// Runs an engine action (start, stop, resume); the library hands in the
// engine's.
using EngineActions = std::function<ActionResult(const ActionRequest&)>;

const char* ActionName(ActionKind kind);  // "start", ...

// Adds the routes; a verify is done here, the rest by engine (null: no
// engine, each answered so). log: a line of the system log.
void AddActionRoutes(httplib::Server& server, ConsoleAuth& auth, const EngineActions& engine,
                     const std::function<void(const std::string&)>& log);

}  // namespace web
