/*
 * Turns POSTs for start, stop, resume and verify into actions and answers each with a small JSON
 * object. One handler serves every kind: it finds the session, checks the fields, runs the action,
 * logs it with the account and maps the outcome to an HTTP status. A verify runs right here
 * through VerifyDay; the other kinds go to the engine callback and get 503 when there is none.
 * Requests turned away by the field checks reach neither the engine nor the log.
 */
#include "web/console_actions.h"

#include <httplib.h>

#include <algorithm>

#include "web/console_auth.h"
#include "web/day_verify.h"
#include "web/json_text.h"
#include "web/piece_files.h"
#include "web/refusal.h"

namespace web {

namespace {

constexpr std::size_t kMaxServerName = 64;

int StatusOf(ActionOutcome outcome) {
  switch (outcome) {
    case ActionOutcome::kDone:
    // A verify that finds damage has itself worked, so the status stays 200; the body tells it
    // apart with "ok":false.
    case ActionOutcome::kDamaged:
      return 200;
    case ActionOutcome::kRefused:
      return 409;
    case ActionOutcome::kUnknown:
      return 404;
    case ActionOutcome::kNoEngine:
      return 503;
  }
  // Reached only by a value outside the enum. Without a default label, compilers can warn when a
  // new outcome has no case.
  return 500;
}

ActionResult Verify(const ActionRequest& request) {
  const DayVerdict verdict = VerifyDay(request.day, request.server);
  return {verdict.damaged > 0 ? ActionOutcome::kDamaged : ActionOutcome::kDone,
          verdict.Describe(request.day, request.server)};
}

}  // namespace

const char* ActionName(ActionKind kind) {
  switch (kind) {
    case ActionKind::kStart:
      return "start";
    case ActionKind::kStop:
      return "stop";
    case ActionKind::kResume:
      return "resume";
    case ActionKind::kVerify:
      return "verify";
  }
  return "";
}

void AddActionRoutes(httplib::Server& server, ConsoleAuth& auth, const EngineActions& engine,
                     const std::function<void(const std::string&)>& log) {
  for (const ActionKind kind :
       {ActionKind::kStart, ActionKind::kStop, ActionKind::kResume, ActionKind::kVerify}) {
    // The handler runs long after this function returns, so kind, engine and log are copied. auth
    // is held by reference and has to outlive the server's routes.
    server.Post(
        std::string("/api/actions/") + ActionName(kind),
        [kind, &auth, engine, log](const httplib::Request& req, httplib::Response& res) {
          const auto session = auth.SessionOf(req);
          if (!session) return Refuse(res, 401, "login required");
          ActionRequest request{kind, req.get_param_value("server"), req.get_param_value("day")};
          // The name goes into a log line, where a line break would start a second one. The
          // unsigned char matters: where char is signed, the bytes of a UTF-8 name would be
          // negative and count as below 0x20.
          if (request.server.size() > kMaxServerName || !IsFolderName(request.server) ||
              std::any_of(request.server.begin(), request.server.end(),
                          [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
            return Refuse(res, 400, "bad server");
          if (kind == ActionKind::kVerify && !IsDayText(request.day))
            return Refuse(res, 400, "bad day");
          const ActionResult result =
              kind == ActionKind::kVerify ? Verify(request)
              : engine                    ? engine(request)
                       : ActionResult{ActionOutcome::kNoEngine, "the engine is not running"};
          // Logged whatever the outcome, so refusals by the engine and damage found leave a line
          // too.
          log("Web Console: " + std::string(ActionName(kind)) + " " + request.server +
              (request.day.empty() ? "" : " " + request.day) + " by " + session->account + ": " +
              result.message);
          res.status = StatusOf(result.outcome);
          res.set_content(
              "{\"ok\":" + std::string(result.outcome == ActionOutcome::kDone ? "true" : "false") +
                  ",\"message\":" + JsonString(result.message) + "}",
              "application/json; charset=utf-8");
        });
  }
}

}  // namespace web
