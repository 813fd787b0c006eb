// Where the storage room writes its log lines: one finished text per call.
// The engine wires it to the system log (level INFO, engine event).
#pragma once

#include <functional>
#include <string>

namespace storage {

using LogCallback = std::function<void(const std::string& text)>;

}  // namespace storage
