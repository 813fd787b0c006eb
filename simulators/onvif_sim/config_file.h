// The configuration file of the onvif-sim program (format in README.md).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "simulators/onvif_sim/device_config.h"

namespace onvif_sim {

// Parses the text of a configuration file. On failure returns nullopt and
// sets error to "line N: ...".
std::optional<std::vector<DeviceConfig>> ParseConfig(const std::string& text, std::string& error);
std::optional<std::vector<DeviceConfig>> LoadConfigFile(const std::string& path,
                                                        std::string& error);

}  // namespace onvif_sim
