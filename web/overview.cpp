/*
 * Builds the console's overview as one JSON object from engine status records, recorder activity
 * and drive use. ReadDriveUse asks the file system, while OverviewJson only formats what it is
 * handed, so the caller supplies the clock, today's date and the lists. Free text goes through
 * Text, which makes it printable first and quotes it as JSON second; numbers and booleans are
 * written straight in. DaysBehind fills one field per server and leaves it null when either day
 * does not parse.
 */
#include "web/overview.h"

#include <sys/statvfs.h>

#include <chrono>
#include <cstdio>

#include "platform/drives.h"
#include "platform/printable_text.h"
#include "web/json_text.h"

namespace web {

namespace {

// The length check turns down "2027-1-1", which the scan alone would take because the widths are
// only upper limits. The final %c catches leftovers: in "2027-1-011" the day reads 01 and the last
// 1 makes a fourth conversion, so the text is refused.
std::optional<std::chrono::sys_days> ParseDay(const std::string& text) {
  int year = 0;
  unsigned month = 0;
  unsigned day = 0;
  char tail = 0;
  if (text.size() != 10 ||
      std::sscanf(text.c_str(), "%4d-%2u-%2u%c", &year, &month, &day, &tail) != 3)
    return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month),
                                         std::chrono::day(day)};
  // The scan accepts 30 February; without this check the conversion to sys_days would quietly roll
  // it into March.
  if (!date.ok()) return std::nullopt;
  return std::chrono::sys_days(date);
}

std::string Text(const std::string& text) {
  return JsonString(platform::PrintableText(text));
}

const char* Bool(bool value) {
  return value ? "true" : "false";
}

}  // namespace

std::vector<DriveUse> ReadDriveUse() {
  std::vector<DriveUse> drives;
  for (const auto& entry : platform::ReadDriveMap()) {
    DriveUse use;
    use.letter = entry.letter;
    struct statvfs volume {};
    // A directory that cannot be queried still gets its entry, with present false and both sizes
    // 0.
    if (statvfs(entry.directory.c_str(), &volume) == 0) {
      use.present = true;
      // Block counts are in units of f_frsize, and widening before the multiplication keeps the
      // product in 64 bits.
      use.totalBytes = static_cast<std::uint64_t>(volume.f_blocks) * volume.f_frsize;
      // f_bavail leaves out blocks reserved for privileged processes, so this is the space an
      // ordinary process can fill.
      use.freeBytes = static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
    }
    drives.push_back(use);
  }
  return drives;
}

std::optional<int> DaysBehind(const std::string& day, const std::string& today) {
  const auto from = ParseDay(day);
  const auto to = ParseDay(today);
  if (!from || !to) return std::nullopt;
  // From 2026-12-25 to 2027-01-02 is 8 days, less one is 7. When both days are the same the result
  // is -1, which is raised to 0 below.
  const int behind = static_cast<int>((*to - *from).count()) - 1;
  return behind < 0 ? 0 : behind;
}

std::string OverviewJson(const std::vector<engine::ServerStatus>& servers,
                         const std::vector<DriveUse>& drives, std::int64_t now,
                         const std::string& today,
                         const std::map<std::string, RecorderActivity>& activity) {
  std::string out =
      "{\"now\":" + std::to_string(now) + ",\"today\":" + Text(today) + ",\"servers\":[";
  for (std::size_t i = 0; i < servers.size(); ++i) {
    const engine::ServerStatus& s = servers[i];
    const auto behind = DaysBehind(s.day, today);
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.0f", s.bytesPerSecond);
    if (i > 0) out += ',';
    out += "{\"server\":" + Text(s.server) + ",\"loggedIn\":" + Bool(s.loggedIn) +
           ",\"backingUp\":" + Bool(s.backingUp) + ",\"day\":" + Text(s.day) +
           ",\"daysBehind\":" + (behind ? std::to_string(*behind) : "null") +
           ",\"channel\":" + std::to_string(s.channel) + ",\"channelName\":" + Text(s.channelName) +
           ",\"piece\":" + Text(s.piece) + ",\"percent\":" + std::to_string(s.percent) +
           ",\"bytesPerSecond\":" + rate + ",\"totalBytes\":" + std::to_string(s.totalBytes) +
           ",\"piecesDone\":" + std::to_string(s.piecesDone) +
           ",\"piecesFailed\":" + std::to_string(s.piecesFailed) +
           ",\"lastError\":" + Text(s.lastError) + ",\"updated\":" + std::to_string(s.updated);
    const auto found = activity.find(s.server);
    // A recorder without an entry gets the default activity, so each server object has the same
    // fields.
    const RecorderActivity recorder = found != activity.end() ? found->second : RecorderActivity{};
    out += std::string(",\"offsite\":\"") + OffsiteStateWord(recorder.offsite) +
           "\",\"offsiteQueued\":" + std::to_string(recorder.offsiteQueued) +
           ",\"offsiteError\":" + Text(recorder.offsiteError) +
           ",\"lastPiece\":" + Text(recorder.lastPiece) +
           ",\"lastPieceChannel\":" + Text(recorder.lastPieceChannel) +
           ",\"lastPieceTime\":" + Text(recorder.lastPieceTime) + "}";
  }
  out += "],\"drives\":[";
  for (std::size_t i = 0; i < drives.size(); ++i) {
    const DriveUse& d = drives[i];
    if (i > 0) out += ',';
    // Starting from a std::string matters: adding a char to a bare literal would move the pointer
    // instead of appending the letter.
    out += std::string("{\"letter\":\"") + d.letter + "\",\"present\":" + Bool(d.present) +
           ",\"totalBytes\":" + std::to_string(d.totalBytes) +
           ",\"freeBytes\":" + std::to_string(d.freeBytes) + "}";
  }
  return out + "]}";
}

}  // namespace web
