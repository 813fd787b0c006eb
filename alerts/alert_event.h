// What the host tells the alerts about: a condition of a recorder (or of the
// whole host) that began or ended, or a one-off notice. The alerts decide
// whether it is news and who hears of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace alerts {

enum class AlertKind {
  kLoginRefused,    // the recorder refused the user or password
  kUnreachable,     // the recorder did not answer for longer than allowed
  kDiskFull,        // no drive had room: the backup stopped, or the alarm sounded
  kDayReleased,     // a notice: the oldest day was deleted to make room
  kMissedPieces,    // pieces wait on the missed list
  kPiecesLost,      // a notice: pieces given up for good
  kBehind,          // the backup is more days behind than allowed
  kOffsiteFailing,  // the offsite copy failed for longer than allowed
  kVerifyDamage,    // a notice: a check found damaged pieces
  kEngineStopped,   // a notice: the engine had ended without being asked to
  kTest,            // a notice: recolta-ctl alerts test
};

// The stable name used in topics, JSON and the configuration ("unreachable").
const char* KindName(AlertKind kind);
std::optional<AlertKind> KindFromName(const std::string& name);
// A notice has no recovery: each one is news on its own.
bool IsNotice(AlertKind kind);

struct AlertEvent {
  AlertKind kind = AlertKind::kTest;
  std::string recorder;  // empty: the host as a whole
  std::string text;      // a sentence for a person
  bool problem = true;   // false: the condition ended ("recorder back")
  long value = 0;        // kBehind: the days behind
};

// A condition that holds now, as the alerts last heard of it.
struct OpenCondition {
  AlertKind kind = AlertKind::kTest;
  std::string recorder;
  std::string text;
  std::int64_t since = 0;  // seconds since the epoch
};

// What a channel is handed: one change, or several gathered (the changes held
// over quiet hours, the daily summary, the test).
struct AlertMessage {
  enum class Type { kChange, kHeld, kSummary, kTest };
  Type type = Type::kChange;
  std::string host;  // the machine the alerts come from
  std::int64_t time = 0;
  std::vector<AlertEvent> events;   // the changes, oldest first
  std::vector<OpenCondition> open;  // every condition that holds now

  // "[Recolta gate-host] Problem: ..." for a mail's subject.
  std::string Subject() const;
  // Plain text, one line per change, then what still holds.
  std::string Body() const;
  // {"type": ..., "host": ..., "time": ..., "events": [...], "open": [...]}
  std::string Json() const;
};

// JSON string contents: quotes, backslashes and control characters escaped.
std::string JsonEscape(const std::string& text);

}  // namespace alerts
