// Debugger output: standard error, and a capture that tests attach.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Writes text exactly as given (no newline is added).
void OutputDebugString(std::string_view text);

// Every later OutputDebugString also reaches the capture (one at a time; an
// empty function detaches it).
void SetDebugOutputCapture(std::function<void(const std::string&)> capture);

}  // namespace platform
