// After a login attempt: the status board learns the outcome, and a failed
// login gets a second log line that says why, when the device library can
// tell, once for each new reason (not again at every reconnect pass). While
// logged in, the same call of the library tells how the last playback went.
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

// While the device is logged in: what went wrong in its last stopped
// playback, or what the playback lost; empty when nothing did or the
// library does not say.
std::string PlaybackReport(const LinkwellFunctions& lw, long deviceId);

// loggedReason: the reason logged last for this server, kept by the caller;
// a successful login clears it.
void ReportLogin(const EngineEnvironment& environment, const LinkwellFunctions& lw, long deviceId,
                 const char* server, bool loggedIn, std::string* loggedReason);

}  // namespace engine
