// After a login attempt: the status board learns the outcome, and a failed
// login gets a second log line that says why, when the device library can
// tell.
#pragma once

#include <string>

#include "engine/engine_environment.h"
#include "engine/linkwell_binding.h"

namespace engine {

// The reason text of the device's last failed login; empty when the library
// does not say.
std::string LoginFailureReason(const LinkwellFunctions& lw, long deviceId);

// LINKWELL_LOGIN_* of the device's last login; LINKWELL_LOGIN_OK when the
// library does not say.
int LoginFailureCode(const LinkwellFunctions& lw, long deviceId);

void ReportLogin(const EngineEnvironment& environment, const LinkwellFunctions& lw, long deviceId,
                 const char* server, bool loggedIn);

}  // namespace engine
