// What FindEvents finds: the state changes of a recording's data (recording
// history), motion and alarm inputs, as ONVIF notification messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "simulators/onvif_sim/device_config.h"

namespace onvif_sim {

enum class Topic { kTrackData, kRecordingState, kMotion, kDigitalInput };

struct FoundEvent {
  std::int64_t time = 0;
  std::size_t recording = 0;
  Topic topic = Topic::kTrackData;
  bool state = false;
  bool startState = false;  // the virtual event giving the state at the start point
};

struct EventQuery {
  std::int64_t startPoint = 0;
  std::optional<std::int64_t> endPoint;  // before startPoint: search backwards
  std::vector<std::size_t> recordings;   // the scope
  bool includeStartState = false;
  std::optional<std::size_t> maxMatches;
};

// In time order (reverse order when searching backwards); start-state events
// first, at the start point.
std::vector<FoundEvent> FindEvents(const DeviceConfig& config, const EventQuery& query);

// A tt:FindEventResult body for the event.
std::string EventResultXml(const FoundEvent& event);

}  // namespace onvif_sim
