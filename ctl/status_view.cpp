/*
 * Turns the text of the status file into string maps, one per server, and lays those maps out as a
 * table. A small cursor-based reader walks the text once; the parsing functions share its position
 * and give up at the first mismatch, so a caller gets a whole status or none. Values stay text
 * until the table needs a number, and a field that is absent reads as empty. The table functions
 * only build strings: the caller passes in the time and does the printing.
 */
#include "ctl/status_view.h"

#include <cstdio>
#include <cstdlib>

#include "platform/printable_text.h"

namespace ctl {
namespace {

// A reader of the JSON subset the engine writes: objects, arrays, strings,
// numbers and booleans.
class Reader {
 public:
  explicit Reader(const std::string& text) : text_(text) {}

  // Steps over the character only on a match. After a miss only white space has been passed, so
  // callers can test for one token and then try another, as the loops on ',' followed by a closing
  // bracket do.
  bool Literal(char c) {
    Skip();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool Peek(char c) {
    Skip();
    return pos_ < text_.size() && text_[pos_] == c;
  }
  bool AtEnd() {
    Skip();
    return pos_ == text_.size();
  }

  // Returns the unescaped content, or nullopt when the text ends before the closing quote, so a
  // file cut off inside a string is refused.
  std::optional<std::string> String() {
    if (!Literal('"')) return std::nullopt;
    std::string out;
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) return std::nullopt;
      c = text_[pos_++];
      if (c == 'u') {
        if (pos_ + 4 > text_.size()) return std::nullopt;
        const long code = std::strtol(text_.substr(pos_, 4).c_str(), nullptr, 16);
        pos_ += 4;
        out += static_cast<char>(code & 0xff);  // the engine escapes single bytes
      } else if (c == 'n') {
        out += '\n';
      } else {
        out += c;
      }
    }
    return std::nullopt;
  }

  // A number or boolean, as written.
  std::optional<std::string> Scalar() {
    // Takes everything up to a delimiter without checking that it is a number or boolean; an empty
    // run, as in "[}", is a failure.
    Skip();
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '}' && text_[pos_] != ']' &&
           text_[pos_] != ' ' && text_[pos_] != '\n')
      ++pos_;
    if (pos_ == start) return std::nullopt;
    return text_.substr(start, pos_ - start);
  }

  std::optional<std::string> Value() { return Peek('"') ? String() : Scalar(); }

 private:
  void Skip() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\n' ||
                                   text_[pos_] == '\r' || text_[pos_] == '\t'))
      ++pos_;
  }

  // A reference, not a copy: the text must outlive the reader.
  const std::string& text_;
  std::size_t pos_ = 0;
};

// Reads one flat object. An empty one is valid, and when a key occurs twice the last value wins.
std::optional<std::map<std::string, std::string>> Object(Reader& r) {
  if (!r.Literal('{')) return std::nullopt;
  std::map<std::string, std::string> fields;
  if (r.Literal('}')) return fields;
  do {
    auto key = r.String();
    if (!key || !r.Literal(':')) return std::nullopt;
    auto value = r.Value();
    if (!value) return std::nullopt;
    fields[*key] = *value;
  } while (r.Literal(','));
  if (!r.Literal('}')) return std::nullopt;
  return fields;
}

// Decimal units with one digit after the point: "1500000" gives "1.5 MB" and "999" gives "999 B".
// Text that is not a number, the empty string included, counts as 0.
std::string Bytes(const std::string& text) {
  const double value = std::atof(text.c_str());
  char out[32];
  if (value >= 1e9)
    std::snprintf(out, sizeof(out), "%.1f GB", value / 1e9);
  else if (value >= 1e6)
    std::snprintf(out, sizeof(out), "%.1f MB", value / 1e6);
  else if (value >= 1e3)
    std::snprintf(out, sizeof(out), "%.1f kB", value / 1e3);
  else
    std::snprintf(out, sizeof(out), "%.0f B", value);
  return out;
}

}  // namespace

// Keys other than "servers" and "updated" must still be well formed but are then dropped, so the
// engine can add fields without breaking this reader. Without "updated" the time stays 0.
std::optional<StatusFile> ParseStatusFile(const std::string& text) {
  Reader r(text);
  StatusFile status;
  if (!r.Literal('{')) return std::nullopt;
  bool sawServers = false;
  do {
    auto key = r.String();
    if (!key || !r.Literal(':')) return std::nullopt;
    if (*key == "servers") {
      if (!r.Literal('[')) return std::nullopt;
      if (!r.Literal(']')) {
        do {
          auto server = Object(r);
          if (!server) return std::nullopt;
          status.servers.push_back(std::move(*server));
        } while (r.Literal(','));
        if (!r.Literal(']')) return std::nullopt;
      }
      sawServers = true;
    } else {
      auto value = r.Value();
      if (!value) return std::nullopt;
      if (*key == "updated") status.updated = std::atoll(value->c_str());
    }
  } while (r.Literal(','));
  // Text after the closing brace and a file without "servers" are both refused; an empty server
  // list is accepted.
  if (!r.Literal('}') || !r.AtEnd() || !sawServers) return std::nullopt;
  return status;
}

std::string StatusTable(const StatusFile& status, std::int64_t now) {
  std::string out;
  char line[512];
  std::snprintf(line, sizeof(line), "%-16s %-9s %-10s %-10s %-4s %-44s %10s %4s %11s  %s\n",
                "SERVER", "LOGIN", "STATE", "DAY", "CH", "PIECE", "BYTES", "%", "RATE",
                "LAST ERROR");
  out += line;
  for (const auto& s : status.servers) {
    // Each value passes through PrintableText here, so the columns and the words below use the
    // same filtered text.
    auto field = [&](const char* name) {
      auto it = s.find(name);
      return it == s.end() ? std::string() : platform::PrintableText(it->second);
    };
    // The piece, its size, percentage and rate may be left over from earlier work, so those
    // columns show "-" unless the state is exactly "backing up".
    const bool busy = field("state") == "backing up";
    const std::string channel = field("channel") == "0" ? "-" : field("channel");
    // Several pieces at once: the oldest, and how many more are in flight.
    std::string piece = field("piece").empty() ? "-" : field("piece");
    // With "3" in flight, more is 2: the list is cut at its first ", " and " +2" is added. An
    // empty or missing count reads as 0, giving -1, and the piece is shown as it came.
    if (const long more = std::atol(field("pieces_in_flight").c_str()) - 1; more > 0)
      piece = piece.substr(0, piece.find(", ")) + " +" + std::to_string(more);
    std::snprintf(line, sizeof(line), "%-16s %-9s %-10s %-10s %-4s %-44s %10s %4s %11s  %s\n",
                  field("server").c_str(), field("logged_in") == "true" ? "yes" : "no",
                  field("state").c_str(), field("day").empty() ? "-" : field("day").c_str(),
                  busy ? channel.c_str() : "-", busy ? piece.c_str() : "-",
                  busy ? Bytes(field("piece_bytes")).c_str() : "-",
                  busy ? field("percent").c_str() : "-",
                  busy ? (Bytes(field("bytes_per_second")) + "/s").c_str() : "-",
                  field("last_error").empty() ? "-" : field("last_error").c_str());
    out += line;
    // The same in words, for the person; engines before these fields give none.
    std::string words = field("state_text");
    if (const long behind = std::atol(field("days_behind").c_str()); behind > 0)
      words += (words.empty() ? "" : "; ") + std::to_string(behind) + " day" +
               (behind == 1 ? "" : "s") + " behind";
    // With now at 1000, an attempt at 1042 reads "in 42 s", and one at 1000 or before reads "now".
    // Zero or a missing field adds nothing.
    if (const std::int64_t next = std::atoll(field("next_attempt").c_str()); next > 0)
      words += (words.empty() ? "" : "; ") + std::string("next login attempt ") +
               (next > now ? "in " + std::to_string(next - now) + " s" : "now");
    if (!words.empty()) out += "  " + words + "\n";
  }
  if (status.servers.empty()) out += "(no server known to the engine yet)\n";
  // A file without "updated" has age now, which brings up the note below. A time ahead of now
  // gives a negative age and no note.
  const std::int64_t age = now - status.updated;
  // The engine writes every second while it runs.
  if (age > 10)
    out += "note: the status is " + std::to_string(age) +
           " s old: the engine (recolta-host) does not seem to be running\n";
  return out;
}

// No keys give an empty string, so the heading does not appear without rows.
std::string PinnedKeysTable(const std::vector<std::pair<std::string, std::string>>& keys) {
  if (keys.empty()) return "";
  std::string out = "\nRECORDER KEYS (pinned on the first login; RecorderKeys.ini)\n";
  char line[512];
  for (const auto& [server, key] : keys) {
    std::snprintf(line, sizeof(line), "%-16s %s\n", platform::PrintableText(server).c_str(),
                  platform::PrintableText(key).c_str());
    out += line;
  }
  return out;
}

}  // namespace ctl
