/*
 * Decides which events become alerts by comparing, for each kind and recorder, the state last
 * heard with the state last sent. Take feeds in one event and Due picks up changes whose waiting
 * time has run out, so Due has to be called regularly even when nothing is reported. Notices go
 * past the conditions and are matched by kind, recorder and text. There is no locking, and the
 * caller supplies the time.
 */
#include "alerts/alert_gate.h"

namespace alerts {

// A problem sent at 0 that ends at 100 waits with a period of 600 until 600. Had it returned by
// then, heard and sent would agree again and nothing would go out.
bool AlertGate::Ready(const Condition& c, std::int64_t now) const {
  return c.problem != c.sentProblem && (c.sentAt < 0 || now - c.sentAt >= repeatSeconds_);
}

AlertEvent AlertGate::Send(const Key& key, Condition& c, std::int64_t now) {
  c.sentProblem = c.problem;
  c.sentAt = now;
  return AlertEvent{key.first, key.second, c.text, c.problem};
}

std::vector<AlertEvent> AlertGate::Take(const AlertEvent& event, std::int64_t now) {
  if (IsNotice(event.kind)) {
    const auto key = std::make_tuple(event.kind, event.recorder, event.text);
    // Dropping expired entries first keeps the map small, and makes any entry still found one from
    // within the period.
    for (auto it = noticesSent_.begin(); it != noticesSent_.end();) {
      it = now - it->second >= repeatSeconds_ ? noticesSent_.erase(it) : std::next(it);
    }
    if (noticesSent_.count(key)) return {};
    noticesSent_[key] = now;
    return {event};
  }
  const Key key{event.kind, event.recorder};
  auto it = conditions_.find(key);
  // A recovery of what never was a problem is no news.
  if (it == conditions_.end() && !event.problem) return {};
  Condition& c = conditions_[key];
  // A repeat is no news, but a problem keeps its latest text for Open; since stays at the time it
  // began.
  if (c.problem == event.problem) {
    if (c.problem) c.text = event.text;
    return {};
  }
  c.problem = event.problem;
  c.text = event.text;
  if (c.problem) c.since = now;
  if (!Ready(c, now)) return {};
  return {Send(key, c, now)};
}

std::vector<AlertEvent> AlertGate::Due(std::int64_t now) {
  std::vector<AlertEvent> news;
  for (auto it = conditions_.begin(); it != conditions_.end();) {
    if (Ready(it->second, now)) news.push_back(Send(it->first, it->second, now));
    // What ended, was told, and whose period is over is forgotten.
    const Condition& c = it->second;
    // A recovery just sent stays for one more period. Forgetting it at once would lose sentAt, and
    // a returning problem would be sent straight away.
    const bool done =
        !c.problem && !c.sentProblem && (c.sentAt < 0 || now - c.sentAt >= repeatSeconds_);
    it = done ? conditions_.erase(it) : std::next(it);
  }
  return news;
}

std::vector<OpenCondition> AlertGate::Open() const {
  std::vector<OpenCondition> open;
  for (const auto& [key, c] : conditions_) {
    if (c.problem) open.push_back({key.first, key.second, c.text, c.since});
  }
  return open;
}

}  // namespace alerts
