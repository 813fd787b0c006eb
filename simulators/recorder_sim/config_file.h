// The configuration file of the recorder-sim program.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "simulators/recorder_sim/recorder.h"

namespace recorder_sim {

// Parses the text of a configuration file (format in config_file.cpp and
// README.md). On failure returns nullopt and sets error to "line N: ...".
std::optional<std::vector<RecorderConfig>> ParseConfig(const std::string& text, std::string& error);
std::optional<std::vector<RecorderConfig>> LoadConfigFile(const std::string& path,
                                                          std::string& error);

}  // namespace recorder_sim
