// The status in plain words: what each code the engine keeps (a worker's
// end state, a login's reason) means to the person who reads status.json or
// recolta-ctl status. The codes stay beside them for scripts.
#pragma once

#include <string>

#include "engine/server_status.h"

namespace engine {

// A sentence for the last error as the board keeps it ("ERROR_DISK_BEEP",
// "login failed: ..."); empty for none.
std::string ErrorSentence(const std::string& lastError);

// What the server is doing, as a sentence.
std::string StateSentence(const ServerStatus& status);

}  // namespace engine
