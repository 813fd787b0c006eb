// Which events are news: one alert when a condition begins and one when it
// ends, never again while it holds, and for one condition at most one alert
// per repeat period. A change inside the period waits for its end and is
// sent only if it still stands then, so a recorder that comes and goes every
// minute gives one alert per period, not one a minute. A notice is news
// unless the same notice was sent within the period.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "alerts/alert_event.h"

namespace alerts {

class AlertGate {
 public:
  explicit AlertGate(std::int64_t repeatSeconds) : repeatSeconds_(repeatSeconds) {}

  // The changes the event makes news now (none or one).
  std::vector<AlertEvent> Take(const AlertEvent& event, std::int64_t now);
  // Changes held back by the period that are news now.
  std::vector<AlertEvent> Due(std::int64_t now);
  // Every condition that holds, by kind and recorder.
  std::vector<OpenCondition> Open() const;

 private:
  struct Condition {
    bool problem = false;  // as last heard
    std::string text;      // of the last event
    std::int64_t since = 0;
    bool sentProblem = false;  // as last sent
    std::int64_t sentAt = -1;  // -1: never sent
  };
  using Key = std::pair<AlertKind, std::string>;

  bool Ready(const Condition& c, std::int64_t now) const;
  AlertEvent Send(const Key& key, Condition& c, std::int64_t now);

  std::int64_t repeatSeconds_;
  std::map<Key, Condition> conditions_;
  std::map<std::tuple<AlertKind, std::string, std::string>, std::int64_t> noticesSent_;
};

}  // namespace alerts
