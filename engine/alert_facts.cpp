#include "engine/alert_facts.h"

#include <cmath>

#include "platform/sync.h"

namespace engine {

namespace {

// The lock is held while the sink runs, so that SetAlertSink waits for a
// running call; the sink only queues.
struct SinkSlot {
  platform::Mutex mutex;
  AlertSink sink GUARDED_BY(mutex);
};

SinkSlot& Slot() {
  // Never destroyed: workers may still report while the process exits.
  static auto* slot = new SinkSlot;
  return *slot;
}

platform::CalendarTime Midnight(platform::CalendarTime t) {
  platform::SYSTEMTIME st = platform::TimeToSystemTime(t);
  st.wHour = st.wMinute = st.wSecond = st.wMilliseconds = 0;
  return platform::SystemTimeToTime(st);
}

}  // namespace

void SetAlertSink(AlertSink sink) {
  SinkSlot& slot = Slot();
  platform::LockGuard lock(slot.mutex);
  slot.sink = std::move(sink);
}

void ReportAlert(const AlertFact& fact) {
  SinkSlot& slot = Slot();
  platform::LockGuard lock(slot.mutex);
  if (slot.sink) slot.sink(fact);
}

long DaysBehind(platform::CalendarTime backupDay, platform::CalendarTime now) {
  // Rounded: a day with a clock change is an hour short or long.
  const double days = static_cast<double>(Midnight(now) - Midnight(backupDay)) / 86400.0;
  const long behind = std::lround(days) - 1;
  return behind > 0 ? behind : 0;
}

}  // namespace engine
