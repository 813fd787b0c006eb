#include "devices/onvif/service_client.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "devices/onvif/xml_names.h"
#include "platform/civil_time.h"
#include "platform/utc_text.h"

namespace onvif {
namespace {

// These namespaces serve twice: as the prefix of each SOAP action and as the exact text
// FindServices compares with the Namespace of an announced service.
constexpr const char* kDeviceNs = "http://www.onvif.org/ver10/device/wsdl";
constexpr const char* kRecordingNs = "http://www.onvif.org/ver10/recording/wsdl";
constexpr const char* kSearchNs = "http://www.onvif.org/ver10/search/wsdl";
constexpr const char* kReplayNs = "http://www.onvif.org/ver10/replay/wsdl";
// A recorder that never says "Completed" cannot hold us: a search reads at
// most this many result pages, for at most this long.
constexpr int kMaxPages = 1000;
// Checked between pages, so a call already running when the time is up still finishes.
constexpr auto kSearchTime = std::chrono::minutes(5);

std::string Action(const char* ns, const char* name) {
  return std::string(ns) + "/" + name;
}

// scheme://host[:port] of a URL.
std::string Origin(const std::string& url) {
  // The search for the path starts behind "://", so its slashes are not taken for the path.
  // Without a path, find gives npos and substr returns the whole URL.
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  const auto path = url.find('/', scheme + 3);
  return url.substr(0, path);
}

// Text without a scheme counts as a path and gets a leading slash if it lacks one: "onvif/search"
// becomes "/onvif/search". Empty text and a URL that ends after its host both give "/".
std::string PathOf(const std::string& url) {
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return url.empty() || url[0] != '/' ? "/" + url : url;
  const auto path = url.find('/', scheme + 3);
  return path == std::string::npos ? "/" : url.substr(path);
}

// Missing or non-numeric text counts as 0, because atoi reports no error.
int Number(pugi::xml_node n) {
  return std::atoi(Text(n).c_str());
}

// The first SimpleItem whose Value reads as a boolean decides, whatever the item is called; items
// with other values are passed over. With nullopt FindEvents drops the event.
std::optional<bool> StateOf(pugi::xml_node message) {
  pugi::xml_node data = Path(message, {"Message", "Data"});
  if (!data) data = Descendant(message, "Data");
  for (pugi::xml_node item : Children(data, "SimpleItem")) {
    const std::string value = Attribute(item, "Value").value();
    if (value == "true" || value == "1") return true;
    if (value == "false" || value == "0") return false;
  }
  return std::nullopt;
}

// After sorting by start, an interval can only join the last one put out. Touching intervals join
// as well: [10,20) and [20,30) become [10,30).
void Merge(std::vector<Interval>& v) {
  std::sort(v.begin(), v.end(), [](const Interval& a, const Interval& b) {
    return a.start < b.start || (a.start == b.start && a.end < b.end);
  });
  std::vector<Interval> out;
  for (const Interval& i : v) {
    if (i.end <= i.start) continue;
    if (!out.empty() && i.start <= out.back().end) {
      // The maximum matters when the next interval lies inside the last one: [10,50) followed by
      // [20,30) must stay [10,50).
      out.back().end = std::max(out.back().end, i.end);
    } else {
      out.push_back(i);
    }
  }
  v.swap(out);
}

}  // namespace

// Walks the changes in time order with `open` holding the start of the current true state. With
// from 100 and to 200, true at 120, false at 150 and true at 180 give [120,150) and [180,200).
// Needs from <= to, as std::clamp does.
std::vector<Interval> PairStates(std::vector<StateChange> changes, std::int64_t from,
                                 std::int64_t to) {
  // Stable, so changes with the same time keep the order in which the recorder sent them.
  std::stable_sort(changes.begin(), changes.end(),
                   [](const StateChange& a, const StateChange& b) { return a.time < b.time; });
  std::vector<Interval> out;
  std::optional<std::int64_t> open;
  bool seen = false;
  for (const StateChange& c : changes) {
    // A start state dated before the span moves to `from`, and a change after it moves to `to`.
    // The empty intervals this can produce are dropped by Merge below.
    const std::int64_t t = std::clamp(c.time, from, to);
    if (c.state) {
      // A repeated true keeps the earlier start.
      if (!open) open = t;
    } else if (open) {
      out.push_back({*open, t});
      open.reset();
    } else if (!seen) {
      out.push_back({from, t});  // true since before the span
    }
    seen = true;
  }
  if (open) out.push_back({*open, to});
  Merge(out);
  return out;
}

ServiceClient::ServiceClient(std::string deviceUrl, SoapSettings settings)
    : soap_(std::move(settings)), deviceUrl_(std::move(deviceUrl)) {}

std::string ServiceClient::Resolve(const std::string& xaddr) const {
  // Recorders behind address translation announce addresses we cannot
  // reach; the path is what names the service.
  return Origin(deviceUrl_) + PathOf(xaddr);
}

LoginStatus ServiceClient::Failed(const char* request, const SoapReply& reply) {
  loginDetail_ = std::string(request) + ": " + (reply.fault.empty() ? "no answer" : reply.fault);
  switch (reply.status) {
    case SoapReply::Status::kRefused:
      return LoginStatus::kRefused;
    case SoapReply::Status::kUnreachable:
      return LoginStatus::kUnreachable;
    case SoapReply::Status::kTimedOut:
      return LoginStatus::kTimedOut;
    case SoapReply::Status::kTlsRefused:
      return LoginStatus::kTlsRefused;
    case SoapReply::Status::kOk:
    case SoapReply::Status::kFault:
    case SoapReply::Status::kBadReply:
      break;
  }
  return LoginStatus::kBadReply;
}

LoginStatus ServiceClient::ReadClock() {
  SoapReply reply = soap_.Call(deviceUrl_, Action(kDeviceNs, "GetSystemDateAndTime").c_str(),
                               "<tds:GetSystemDateAndTime/>", false);
  if (!reply.ok()) return Failed("GetSystemDateAndTime", reply);
  pugi::xml_node utc = Path(reply.body, {"SystemDateAndTime", "UTCDateTime"});
  pugi::xml_node date = Child(utc, "Date");
  pugi::xml_node time = Child(utc, "Time");
  if (!date || !time) return LoginStatus::kOk;  // a recorder without a clock: no correction
  const std::int64_t recorder =
      platform::DaysFromCivil(Number(Child(date, "Year")), Number(Child(date, "Month")),
                              Number(Child(date, "Day"))) *
          86400 +
      std::int64_t{Number(Child(time, "Hour"))} * 3600 +
      std::int64_t{Number(Child(time, "Minute"))} * 60 + Number(Child(time, "Second"));
  soap_.SetClockOffset(recorder - static_cast<std::int64_t>(std::time(nullptr)));
  return LoginStatus::kOk;
}

LoginStatus ServiceClient::FindServices() {
  SoapReply reply =
      soap_.Call(deviceUrl_, Action(kDeviceNs, "GetServices"),
                 "<tds:GetServices><tds:IncludeCapability>false</tds:IncludeCapability>"
                 "</tds:GetServices>");
  if (reply.status == SoapReply::Status::kRefused) return Failed("GetServices", reply);
  if (reply.ok()) {
    for (pugi::xml_node service : Children(reply.body, "Service")) {
      const std::string ns = Text(Child(service, "Namespace"));
      const std::string xaddr = Resolve(Text(Child(service, "XAddr")));
      if (ns == kRecordingNs) recordingUrl_ = xaddr;
      if (ns == kSearchNs) searchUrl_ = xaddr;
      if (ns == kReplayNs) replayUrl_ = xaddr;
    }
  } else {
    reply = soap_.Call(deviceUrl_, Action(kDeviceNs, "GetCapabilities"),
                       "<tds:GetCapabilities><tds:Category>All</tds:Category>"
                       "</tds:GetCapabilities>");
    if (!reply.ok()) return Failed("GetCapabilities", reply);
    pugi::xml_node extension = Path(reply.body, {"Capabilities", "Extension"});
    auto address = [&](const char* name) {
      pugi::xml_node x = Path(extension, {name, "XAddr"});
      return x ? Resolve(Text(x)) : std::string();
    };
    recordingUrl_ = address("Recording");
    searchUrl_ = address("Search");
    replayUrl_ = address("Replay");
  }
  // Recording control is optional: the search service lists recordings too.
  if (searchUrl_.empty() || replayUrl_.empty()) {
    loginDetail_ = std::string("the recorder offers no ") +
                   (searchUrl_.empty() ? "search" : "replay") + " service";
    return LoginStatus::kBadReply;
  }
  return LoginStatus::kOk;
}

LoginStatus ServiceClient::ListRecordings(std::vector<Recording>* recordings) {
  SoapReply reply =
      soap_.Call(recordingUrl_, Action(kRecordingNs, "GetRecordings"), "<trc:GetRecordings/>");
  if (reply.status == SoapReply::Status::kFault) return SearchRecordings(recordings);
  if (!reply.ok()) return Failed("GetRecordings", reply);
  for (pugi::xml_node item : Children(reply.body, "RecordingItem")) {
    Recording r;
    r.token = Text(Child(item, "RecordingToken"));
    pugi::xml_node source = Path(item, {"Configuration", "Source"});
    r.sourceId = Text(Child(source, "SourceId"));
    r.sourceName = Text(Child(source, "Name"));
    if (!r.token.empty()) recordings->push_back(std::move(r));
  }
  return LoginStatus::kOk;
}

LoginStatus ServiceClient::SearchRecordings(std::vector<Recording>* recordings) {
  SoapReply reply = soap_.Call(searchUrl_, Action(kSearchNs, "FindRecordings"),
                               "<tse:FindRecordings><tse:Scope/>"
                               "<tse:KeepAliveTime>PT30S</tse:KeepAliveTime></tse:FindRecordings>");
  if (!reply.ok()) return Failed("FindRecordings", reply);
  const std::string token = Text(Child(reply.body, "SearchToken"));
  if (token.empty()) {
    loginDetail_ = "FindRecordings: no SearchToken";
    return LoginStatus::kBadReply;
  }
  const SearchRead read = ReadResults("GetRecordingSearchResults", token, [&](pugi::xml_node list) {
    for (pugi::xml_node info : Children(list, "RecordingInformation")) {
      Recording r;
      r.token = Text(Child(info, "RecordingToken"));
      pugi::xml_node source = Child(info, "Source");
      r.sourceId = Text(Child(source, "SourceId"));
      r.sourceName = Text(Child(source, "Name"));
      if (!r.token.empty()) recordings->push_back(std::move(r));
    }
  });
  if (read.failure) return Failed("GetRecordingSearchResults", *read.failure);
  if (!read.complete) {
    loginDetail_ = "GetRecordingSearchResults: the search never completed";
    return LoginStatus::kBadReply;
  }
  return LoginStatus::kOk;
}

ServiceClient::SearchRead ServiceClient::ReadResults(
    const char* operation, const std::string& token,
    const std::function<void(pugi::xml_node list)>& page) {
  SearchRead read;
  const std::string element = std::string("tse:") + operation;
  const auto deadline = std::chrono::steady_clock::now() + kSearchTime;
  for (int n = 0; n < kMaxPages && !read.complete && std::chrono::steady_clock::now() < deadline;
       ++n) {
    std::string request = "<" + element + "><tse:SearchToken>";
    request += Escape(token);
    request +=
        "</tse:SearchToken><tse:MinResults>1</tse:MinResults><tse:MaxResults>100</tse:MaxResults>"
        "<tse:WaitTime>PT5S</tse:WaitTime></";
    request += element;
    request += ">";
    SoapReply results = soap_.Call(searchUrl_, Action(kSearchNs, operation), request);
    if (!results.ok()) {
      read.failure = std::move(results);
      break;
    }
    pugi::xml_node list = Child(results.body, "ResultList");
    page(list);
    read.complete = Text(Child(list, "SearchState")) == "Completed";
  }
  soap_.Call(
      searchUrl_, Action(kSearchNs, "EndSearch"),
      "<tse:EndSearch><tse:SearchToken>" + Escape(token) + "</tse:SearchToken></tse:EndSearch>");
  return read;
}

LoginStatus ServiceClient::Login(std::vector<Recording>* recordings) {
  loginDetail_.clear();
  recordingUrl_.clear();
  searchUrl_.clear();
  replayUrl_.clear();
  LoginStatus status = ReadClock();
  if (status == LoginStatus::kOk) status = FindServices();
  std::vector<Recording> found;
  if (status == LoginStatus::kOk) {
    status = recordingUrl_.empty() ? SearchRecordings(&found) : ListRecordings(&found);
  }
  if (status != LoginStatus::kOk) return status;
  std::stable_sort(found.begin(), found.end(),
                   [](const Recording& a, const Recording& b) { return a.sourceId < b.sourceId; });
  *recordings = std::move(found);
  return LoginStatus::kOk;
}

// Only whether an answer came counts; the time in it does not update the clock offset.
bool ServiceClient::KeepAlive() {
  return soap_
      .Call(deviceUrl_, Action(kDeviceNs, "GetSystemDateAndTime"), "<tds:GetSystemDateAndTime/>")
      .ok();
}

std::optional<std::vector<Interval>> ServiceClient::DataRanges(const std::string& recording) {
  SoapReply reply =
      soap_.Call(searchUrl_, Action(kSearchNs, "GetRecordingInformation"),
                 "<tse:GetRecordingInformation><tse:RecordingToken>" + Escape(recording) +
                     "</tse:RecordingToken></tse:GetRecordingInformation>");
  if (!reply.ok()) return std::nullopt;
  pugi::xml_node info = Child(reply.body, "RecordingInformation");
  std::vector<Interval> ranges;
  for (pugi::xml_node track : Children(info, "Track")) {
    if (Text(Child(track, "TrackType")) != "Video") continue;
    auto from = platform::ParseUtcDateTime(Text(Child(track, "DataFrom")));
    auto to = platform::ParseUtcDateTime(Text(Child(track, "DataTo")));
    if (from && to) ranges.push_back({*from, *to});
  }
  if (ranges.empty()) {
    auto from = platform::ParseUtcDateTime(Text(Child(info, "EarliestRecording")));
    auto to = platform::ParseUtcDateTime(Text(Child(info, "LatestRecording")));
    if (from && to) ranges.push_back({*from, *to});
  }
  Merge(ranges);
  return ranges;
}

std::optional<SpanEvents> ServiceClient::FindEvents(const std::string& recording, std::int64_t from,
                                                    std::int64_t to) {
  SoapReply reply =
      soap_.Call(searchUrl_, Action(kSearchNs, "FindEvents"),
                 "<tse:FindEvents><tse:StartPoint>" + platform::UtcDateTimeText(from) +
                     "</tse:StartPoint><tse:EndPoint>" + platform::UtcDateTimeText(to) +
                     "</tse:EndPoint><tse:Scope><tt:IncludedRecordings>" + Escape(recording) +
                     "</tt:IncludedRecordings></tse:Scope><tse:SearchFilter/>"
                     "<tse:IncludeStartState>true</tse:IncludeStartState>"
                     "<tse:KeepAliveTime>PT30S</tse:KeepAliveTime></tse:FindEvents>");
  if (!reply.ok()) return std::nullopt;
  const std::string token = Text(Child(reply.body, "SearchToken"));
  if (token.empty()) return std::nullopt;

  std::vector<StateChange> trackData, recorded, motion, alarm;
  const SearchRead read = ReadResults("GetEventSearchResults", token, [&](pugi::xml_node list) {
    for (pugi::xml_node result : Children(list, "Result")) {
      const std::string owner = Text(Child(result, "RecordingToken"));
      if (!owner.empty() && owner != recording) continue;
      auto time = platform::ParseUtcDateTime(Text(Child(result, "Time")));
      // Event holds the notification's Topic and Message; some recorders
      // wrap them in a NotificationMessage.
      pugi::xml_node holder = Child(result, "Event");
      if (pugi::xml_node wrapped = Child(holder, "NotificationMessage")) holder = wrapped;
      const std::string topic = Text(Child(holder, "Topic"));
      auto state = StateOf(Child(holder, "Message"));
      if (!time || !state) continue;
      if (topic.find("RecordingHistory") != std::string::npos) {
        if (topic.find("Track/State") != std::string::npos) {
          trackData.push_back({*time, *state});
        } else if (topic.find("Recording/State") != std::string::npos) {
          recorded.push_back({*time, *state});
        }
      } else if (topic.find("Motion") != std::string::npos) {
        motion.push_back({*time, *state});
      } else if (topic.find("DigitalInput") != std::string::npos ||
                 topic.find("Alarm") != std::string::npos) {
        alarm.push_back({*time, *state});
      }
    }
  });
  if (read.failure || !read.complete) return std::nullopt;
  SpanEvents events;
  // Where the track's data is present is what a replay can give; the
  // recording's own state stands in for recorders that report only that.
  if (!trackData.empty()) recorded.swap(trackData);
  events.sawRecordingHistory = !recorded.empty();
  events.recorded = PairStates(std::move(recorded), from, to);
  events.motion = PairStates(std::move(motion), from, to);
  events.alarm = PairStates(std::move(alarm), from, to);
  return events;
}

// The address is returned as the recorder gave it, without Resolve; Session::Play passes the
// device URL along with it.
std::optional<std::string> ServiceClient::ReplayUri(const std::string& recording) {
  SoapReply reply = soap_.Call(
      replayUrl_, Action(kReplayNs, "GetReplayUri"),
      "<trp:GetReplayUri><trp:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream><tt:Transport>"
      "<tt:Protocol>RTSP</tt:Protocol></tt:Transport></trp:StreamSetup><trp:RecordingToken>" +
          Escape(recording) + "</trp:RecordingToken></trp:GetReplayUri>");
  if (!reply.ok()) return std::nullopt;
  std::string uri = Text(Child(reply.body, "Uri"));
  if (uri.empty()) return std::nullopt;
  return uri;
}

}  // namespace onvif
