#include "engine/login_report.h"

namespace engine {

std::string LoginFailureReason(const LinkwellFunctions& lw, long deviceId) {
  if (!lw.Linkwell_GetLastError) return "";
  char text[128] = "";
  if (lw.Linkwell_GetLastError(deviceId, text, sizeof(text)) <= 0) return "";
  return text;
}

void ReportLogin(const EngineEnvironment& environment, const LinkwellFunctions& lw, long deviceId,
                 const char* server, bool loggedIn, std::string* loggedReason) {
  if (loggedIn) {
    environment.status->SetLoggedIn(server, true, "");
    loggedReason->clear();
    return;
  }
  const std::string reason = LoginFailureReason(lw, deviceId);
  environment.status->SetLoggedIn(server, false,
                                  "login failed" + (reason.empty() ? "" : ": " + reason));
  if (!reason.empty() && reason != *loggedReason) {
    environment.log.Server(LOG_WARING, server, "", "Login failure reason: %s.", reason.c_str());
  }
  *loggedReason = reason;
}

}  // namespace engine
