/*
 * Builds one record per named server in two passes over a shared map: the upload queue first, then
 * one log query per server. The map is seeded with the requested names and neither pass adds to
 * it, so queued pieces of other recorders are dropped. When the offsite copy is off, the first
 * pass leaves the defaults in place.
 */
#include "web/recorder_activity.h"

#include <string_view>

#include "offsite/offsite_config.h"
#include "offsite/upload_queue.h"
#include "web/calendar_marks.h"
#include "web/log_query.h"

namespace web {

namespace {

constexpr std::string_view kLanded = " Download Success !";

void ReadOffsite(const std::string& configDatabase,
                 std::map<std::string, RecorderActivity>& activity) {
  if (configDatabase.empty() || !offsite::OffsiteEnabled(configDatabase)) return;
  // A server keeps this state unless the loop below finds a waiting piece of it.
  for (auto& [server, recorder] : activity) recorder.offsite = OffsiteState::kCopied;
  for (const auto& queued : offsite::UploadQueue(configDatabase).PendingPieces()) {
    const auto piece = PieceOfTreePath(queued.path);
    if (!piece) continue;
    const auto found = activity.find(piece->server);
    if (found == activity.end()) continue;
    RecorderActivity& recorder = found->second;
    ++recorder.offsiteQueued;
    // Failing outranks queued in whatever order the pieces come: errors "", "timeout", "" give
    // queued, failing, failing, with three pieces counted. A later error replaces the text of an
    // earlier one.
    if (!queued.lastError.empty()) {
      recorder.offsite = OffsiteState::kFailing;
      recorder.offsiteError = queued.lastError;
    } else if (recorder.offsite != OffsiteState::kFailing) {
      recorder.offsite = OffsiteState::kQueued;
    }
  }
}

// "[D:] <name> Download Success !" -> <name>.
std::string LandedName(std::string_view line) {
  // A line that only contains the phrase, without ending in it, gives an empty name.
  if (!line.ends_with(kLanded)) return {};
  line.remove_suffix(kLanded.size());
  if (line.starts_with('[')) {
    const std::size_t close = line.find("] ");
    if (close != std::string_view::npos) line.remove_prefix(close + 2);
  }
  return std::string(line);
}

}  // namespace

const char* OffsiteStateWord(OffsiteState state) {
  switch (state) {
    case OffsiteState::kOff:
      return "off";
    case OffsiteState::kCopied:
      return "copied";
    case OffsiteState::kQueued:
      return "queued";
    case OffsiteState::kFailing:
      return "failing";
  }
  return "off";
}

std::vector<std::string> ServerNames(const std::vector<engine::ServerStatus>& servers) {
  std::vector<std::string> names;
  names.reserve(servers.size());
  for (const auto& server : servers) names.push_back(server.server);
  return names;
}

std::map<std::string, RecorderActivity> ReadRecorderActivity(
    const std::vector<std::string>& servers, const std::string& configDatabase,
    const std::string& logDatabase) {
  std::map<std::string, RecorderActivity> activity;
  // Indexing creates the default record; a name given twice gets one entry.
  for (const std::string& server : servers) activity[server];
  ReadOffsite(configDatabase, activity);
  for (auto& [server, recorder] : activity) {
    LogFilter filter;
    filter.server = server;
    filter.text = std::string(kLanded);
    filter.limit = 1;
    std::string error;
    const auto page = QueryLog(logDatabase, filter, &error);
    // A failed query or no match leaves the last-piece fields empty but keeps the offsite state
    // already read.
    if (!page || page->entries.empty()) continue;
    const LogEntry& last = page->entries.front();
    recorder.lastPiece = LandedName(last.message);
    recorder.lastPieceChannel = last.channel;
    recorder.lastPieceTime = last.time;
  }
  return activity;
}

}  // namespace web
