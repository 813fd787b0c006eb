// Facts the engine hands to a host that asked for them (Recolta_SetAlertSink):
// a condition of a recorder, or of the engine as a whole, that holds or has
// ended. The host decides what is news and whom to tell; the engine only
// says what it sees, as often as it sees it.
#pragma once

#include <functional>
#include <string>

#include "platform/local_time.h"

namespace engine {

struct AlertFact {
  const char* kind;    // "login-refused", "unreachable", "disk-full", "behind", ...
  std::string server;  // empty: the engine as a whole
  std::string text;    // a sentence for a person
  bool problem;        // false: the condition ended
  long value = 0;      // "behind": the days behind
};

using AlertSink = std::function<void(const AlertFact&)>;

// The one sink of the engine library; empty removes it. A sink is not
// called once this returned.
void SetAlertSink(AlertSink sink);
// Hands the fact to the sink, if there is one; from any thread.
void ReportAlert(const AlertFact& fact);

// Whole days from the backup day to today's, less one: backing up yesterday
// is being on time.
long DaysBehind(platform::CalendarTime backupDay, platform::CalendarTime now);

}  // namespace engine
