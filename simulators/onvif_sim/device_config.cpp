/*
 * Puts a recording's ranges and events into the order the rest of the simulator relies on, and
 * converts between recording indexes, counted from 0, and tokens, counted from 1.
 */
#include "simulators/onvif_sim/device_config.h"

#include <algorithm>
#include <charconv>

namespace onvif_sim {

// Ranges that overlap or touch become one, and empty or reversed ones go: [10,20) [20,30) [25,28)
// [40,40) leaves [10,30). The max matters for [25,28), which would otherwise shorten the range
// around it. Events with equal starts keep their order.
void Normalise(RecordingConfig& recording) {
  auto& data = recording.data;
  std::sort(data.begin(), data.end(),
            [](const Interval& a, const Interval& b) { return a.start < b.start; });
  std::vector<Interval> merged;
  for (const auto& i : data) {
    if (i.end <= i.start) continue;
    if (!merged.empty() && i.start <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, i.end);
    } else {
      merged.push_back(i);
    }
  }
  data = std::move(merged);
  std::stable_sort(recording.events.begin(), recording.events.end(),
                   [](const Event& a, const Event& b) { return a.when.start < b.when.start; });
}

std::string RecordingToken(std::size_t index) {
  return "Recording" + std::to_string(index + 1);
}
std::string SourceToken(std::size_t index) {
  return "VideoSource" + std::to_string(index + 1);
}
std::string TrackToken(std::size_t index) {
  return "Video" + std::to_string(index + 1);
}

std::optional<std::size_t> RecordingIndex(const DeviceConfig& config, const std::string& token) {
  constexpr std::string_view prefix = "Recording";
  if (token.size() <= prefix.size() || token.compare(0, prefix.size(), prefix) != 0) {
    return std::nullopt;
  }
  std::size_t n = 0;
  const char* begin = token.data() + prefix.size();
  const char* end = token.data() + token.size();
  auto [p, ec] = std::from_chars(begin, end, n);
  // Accepts just the spelling RecordingToken writes: with three recordings "Recording3" gives 2,
  // while "Recording03", "Recording0" and "Recording4" give nothing. A number too large for size_t
  // fails through ec.
  if (ec != std::errc() || p != end || n < 1 || n > config.recordings.size() || *begin == '0') {
    return std::nullopt;
  }
  return n - 1;
}

}  // namespace onvif_sim
