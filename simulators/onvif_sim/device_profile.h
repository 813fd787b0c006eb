// What every ONVIF device answers about itself: its maker and model
// (GetDeviceInformation) and one media profile per video source
// (GetProfiles), so that general ONVIF clients can take the recorder in.
#pragma once

#include <string>

#include "simulators/onvif_sim/device_config.h"

namespace onvif_sim {

// The elements inside GetDeviceInformationResponse.
std::string DeviceInformationXml(const DeviceConfig& config);

// "Profile1" for recording index 0.
std::string ProfileToken(std::size_t index);

// The trt:Profiles elements of GetProfilesResponse: each source's H.264
// encoder at the configured size and rate.
std::string ProfilesXml(const DeviceConfig& config);

}  // namespace onvif_sim
