#include "engine/login_report.h"

#include <algorithm>

#include "engine/server_status.h"
#include "persistence/system_log.h"

namespace engine {

std::string LoginFailureReason(const LinkwellFunctions& lw, long deviceId) {
  if (!lw.Linkwell_GetLastError) return "";
  char text[128] = "";
  if (lw.Linkwell_GetLastError(deviceId, text, sizeof(text)) <= 0) return "";
  return text;
}

int LoginFailureCode(const LinkwellFunctions& lw, long deviceId) {
  if (!lw.Linkwell_GetLastError) return LINKWELL_LOGIN_OK;
  return std::max(LINKWELL_LOGIN_OK, lw.Linkwell_GetLastError(deviceId, nullptr, 0));
}

void ReportLogin(const LinkwellFunctions& lw, long deviceId, const char* server, bool loggedIn) {
  if (loggedIn) {
    StatusBoard::Instance().SetLoggedIn(server, true, "");
    return;
  }
  const std::string reason = LoginFailureReason(lw, deviceId);
  StatusBoard::Instance().SetLoggedIn(server, false,
                                      "login failed" + (reason.empty() ? "" : ": " + reason));
  if (!reason.empty())
    persistence::TheSystemLog().LogServer(persistence::LOG_WARING, server, "",
                                          "Login failure reason: %s.", reason.c_str());
}

}  // namespace engine
