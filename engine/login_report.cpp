/*
 * Turns the outcome of a login into a status entry, alerts and a log line. The texts and codes
 * come from one optional library call, whose result tells whether its text concerns a failed login
 * or a playback. Without that call the texts are empty and the code reads as LINKWELL_LOGIN_OK.
 */
#include "engine/login_report.h"

#include <algorithm>

#include "engine/alert_facts.h"

namespace engine {

std::string LoginFailureReason(const LinkwellFunctions& lw, long deviceId) {
  if (!lw.Linkwell_GetLastError) return "";
  char text[128] = "";
  // Only a positive result marks the text as a login failure.
  if (lw.Linkwell_GetLastError(deviceId, text, sizeof(text)) <= 0) return "";
  return text;
}

std::string PlaybackReport(const LinkwellFunctions& lw, long deviceId) {
  if (!lw.Linkwell_GetLastError) return "";
  char text[256] = "";
  if (lw.Linkwell_GetLastError(deviceId, text, sizeof(text)) != LINKWELL_LOGIN_OK) return "";
  return text;
}

int LoginFailureCode(const LinkwellFunctions& lw, long deviceId) {
  if (!lw.Linkwell_GetLastError) return LINKWELL_LOGIN_OK;
  // Asks for the code alone, without a buffer; a result below LINKWELL_LOGIN_OK is raised to it.
  return std::max(LINKWELL_LOGIN_OK, lw.Linkwell_GetLastError(deviceId, nullptr, 0));
}

void ReportLogin(const EngineEnvironment& environment, const LinkwellFunctions& lw, long deviceId,
                 const char* server, bool loggedIn, std::string* loggedReason) {
  if (loggedIn) {
    environment.status->SetLoggedIn(server, true, "");
    loggedReason->clear();
    // Both alerts are reported as over, since earlier failures may have raised either.
    ReportAlert({"login-refused", server, "the recorder accepts the login again", false});
    ReportAlert({"unreachable", server, "recorder back", false});
    return;
  }
  const std::string reason = LoginFailureReason(lw, deviceId);
  const int code = LoginFailureCode(lw, deviceId);
  // Other codes raise no alert and show only in the status and the log.
  if (code == LINKWELL_LOGIN_REFUSED)
    ReportAlert({"login-refused", server,
                 "the recorder refused the user or password: check them in Host.ini", true});
  else if (code == LINKWELL_LOGIN_UNREACHABLE || code == LINKWELL_LOGIN_TIMED_OUT ||
           code == LINKWELL_LOGIN_CLOSED)
    ReportAlert({"unreachable", server, "the recorder does not answer (" + reason + ")", true});
  environment.status->SetLoggedIn(server, false,
                                  "login failed" + (reason.empty() ? "" : ": " + reason));
  // An empty reason is not logged but is still remembered, so the same reason coming back after it
  // is logged again.
  if (!reason.empty() && reason != *loggedReason) {
    environment.log.Server(LOG_WARING, server, "", "Login failure reason: %s.", reason.c_str());
  }
  *loggedReason = reason;
}

}  // namespace engine
