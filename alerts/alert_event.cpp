/*
 * Turns alert kinds, events and whole messages into the words a person reads and the JSON a
 * program reads. One table, kKinds, holds the fixed facts of each kind, and name, title and notice
 * lookups go through it in both directions. Subject, Body and Json are three views of the same
 * AlertMessage: its type picks the wording, its events are what changed and its open list is what
 * still holds. They only read the message, so a channel may call them in any order.
 */
#include "alerts/alert_event.h"

#include <cstdio>
#include <ctime>
#include <iterator>

namespace alerts {

namespace {

// One row per kind. The notice flag is what IsNotice returns, so it decides both the wording here
// and which of the two paths an event takes in AlertGate::Take.
struct KindInfo {
  const char* name;
  const char* title;  // what the subject says of it
  AlertKind kind;
  bool notice;
};

// A new AlertKind needs a row here, or it takes on the name, title and notice flag of the last
// row. Keep kTest last, because Info falls back to that position and not to a kind. The names go
// into JSON unescaped, so they must hold no quotes, backslashes or control characters.
constexpr KindInfo kKinds[] = {
    {"login-refused", "login refused", AlertKind::kLoginRefused, false},
    {"unreachable", "recorder unreachable", AlertKind::kUnreachable, false},
    {"disk-full", "backup disks full", AlertKind::kDiskFull, false},
    {"day-released", "oldest day deleted", AlertKind::kDayReleased, true},
    {"missed-pieces", "pieces missed", AlertKind::kMissedPieces, false},
    {"pieces-lost", "pieces lost", AlertKind::kPiecesLost, true},
    {"behind", "backup behind", AlertKind::kBehind, false},
    {"offsite-failing", "offsite copy failing", AlertKind::kOffsiteFailing, false},
    {"verify-damage", "damaged pieces found", AlertKind::kVerifyDamage, true},
    {"engine-stopped", "engine stopped unexpectedly", AlertKind::kEngineStopped, true},
    {"test", "test alert", AlertKind::kTest, true},
};

const KindInfo& Info(AlertKind kind) {
  for (const KindInfo& info : kKinds) {
    if (info.kind == kind) return info;
  }
  return kKinds[std::size(kKinds) - 1];
}

// An empty recorder means the host as a whole, so "" gives "host" and "Gate" gives "recorder
// Gate".
std::string Who(const std::string& recorder) {
  return recorder.empty() ? std::string("host") : "recorder " + recorder;
}

// A notice is checked first because it has no recovery, so its problem flag is not looked at. An
// unreachable event of Gate with problem true and no text gives "Problem: recorder Gate: recorder
// unreachable"; the title stands in for the missing text.
std::string Line(const AlertEvent& event) {
  std::string line = IsNotice(event.kind) ? "Notice" : event.problem ? "Problem" : "Recovered";
  line += ": " + Who(event.recorder) + ": ";
  line += event.text.empty() ? Info(event.kind).title : event.text;
  return line;
}

// Uses the time zone of the process, unlike Json, which writes plain epoch seconds. The result is
// 16 characters for a four-digit year, well within the buffer.
std::string LocalTime(std::int64_t time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm fields{};
  localtime_r(&t, &fields);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &fields);
  return text;
}

const char* TypeName(AlertMessage::Type type) {
  switch (type) {
    case AlertMessage::Type::kChange:
      return "change";
    case AlertMessage::Type::kHeld:
      return "held";
    case AlertMessage::Type::kSummary:
      return "summary";
    case AlertMessage::Type::kTest:
      return "test";
  }
  return "change";
}

}  // namespace

const char* KindName(AlertKind kind) {
  return Info(kind).name;
}

// The match is exact and case-sensitive; an unknown name gives nullopt, not the fallback row that
// Info uses.
std::optional<AlertKind> KindFromName(const std::string& name) {
  for (const KindInfo& info : kKinds) {
    if (name == info.name) return info.kind;
  }
  return std::nullopt;
}

bool IsNotice(AlertKind kind) {
  return Info(kind).notice;
}

std::string AlertMessage::Subject() const {
  std::string subject = "[Recolta " + host + "] ";
  switch (type) {
    case Type::kChange:
      // A change message speaks of its first event only, as the alerter puts just one in each.
      // With no events the subject stays at the bare host prefix.
      if (!events.empty()) {
        const AlertEvent& e = events.front();
        subject += (IsNotice(e.kind) ? "Notice" : e.problem ? "Problem" : "Recovered");
        subject += std::string(": ") + Info(e.kind).title;
        if (!e.recorder.empty()) subject += ", " + e.recorder;
      }
      break;
    case Type::kHeld:
      subject += std::to_string(events.size()) + " changes during quiet hours";
      break;
    case Type::kSummary:
      subject +=
          "Daily summary: " +
          (open.empty() ? std::string("all well") : std::to_string(open.size()) + " problems open");
      break;
    case Type::kTest:
      subject += "Test alert";
      break;
  }
  return subject;
}

std::string AlertMessage::Body() const {
  std::string body;
  if (type == Type::kTest) body += "This is a test alert from " + host + ": this channel works.\n";
  if (type == Type::kHeld) body += "Held during quiet hours:\n";
  if (type == Type::kSummary)
    body += "Changes of the last day: " + std::to_string(events.size()) + "\n";
  // The summary gives only the number of changes, while the other types list each one on its own
  // line.
  if (type != Type::kSummary) {
    for (const AlertEvent& event : events) body += Line(event) + "\n";
  }
  if (!open.empty()) {
    body += "\nStill open:\n";
    for (const OpenCondition& c : open)
      body += "  " + Who(c.recorder) + ": " + (c.text.empty() ? Info(c.kind).title : c.text) +
              " (since " + LocalTime(c.since) + ")\n";
  } else if (type == Type::kSummary) {
    body += "No problem is open.\n";
  }
  body += "\n-- " + host + ", " + LocalTime(time) + "\n";
  return body;
}

// Built by hand, so every free text must pass through JsonEscape. Both arrays are written even
// when empty, as "events":[] and "open":[], so a reader can count on the keys.
std::string AlertMessage::Json() const {
  std::string json = "{\"type\":\"" + std::string(TypeName(type)) + "\",\"host\":\"" +
                     JsonEscape(host) + "\",\"time\":" + std::to_string(time) + ",\"events\":[";
  for (std::size_t i = 0; i < events.size(); ++i) {
    const AlertEvent& e = events[i];
    json += std::string(i ? "," : "") + "{\"kind\":\"" + KindName(e.kind) + "\",\"recorder\":\"" +
            JsonEscape(e.recorder) + "\",\"problem\":" + (e.problem ? "true" : "false") +
            ",\"text\":\"" + JsonEscape(e.text) + "\"}";
  }
  json += "],\"open\":[";
  for (std::size_t i = 0; i < open.size(); ++i) {
    const OpenCondition& c = open[i];
    json += std::string(i ? "," : "") + "{\"kind\":\"" + KindName(c.kind) + "\",\"recorder\":\"" +
            JsonEscape(c.recorder) + "\",\"text\":\"" + JsonEscape(c.text) +
            "\",\"since\":" + std::to_string(c.since) + "}";
  }
  return json + "]}";
}

std::string JsonEscape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // A plain char may be signed, and then a UTF-8 byte such as 0xC3 would be negative and pass
    // for a control character. As unsigned it is 195 and is copied unchanged.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", u);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace alerts
