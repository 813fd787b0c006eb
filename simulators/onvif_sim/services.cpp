/*
 * Answers SOAP requests for the ONVIF device, recording, search and replay services from a device
 * configuration. Handle parses the envelope, looks the operation up by name and namespace, checks
 * the login, then runs the matching method of a Call built for that request. Those methods build
 * XML by string concatenation and return a Reply, which Handle turns into the outcome. What
 * outlasts a request is the open searches, which the Find operations fill and the result
 * operations page through, and the username token checker.
 */
#include "simulators/onvif_sim/services.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <map>

#include "platform/civil_time.h"
#include "platform/utc_text.h"
#include "simulators/onvif_sim/event_search.h"
#include "simulators/onvif_sim/soap.h"
#include "simulators/onvif_sim/utc_time.h"

namespace onvif_sim {

namespace {

constexpr const char* kDeviceNs = "http://www.onvif.org/ver10/device/wsdl";
constexpr const char* kRecordingNs = "http://www.onvif.org/ver10/recording/wsdl";
constexpr const char* kSearchNs = "http://www.onvif.org/ver10/search/wsdl";
constexpr const char* kReplayNs = "http://www.onvif.org/ver10/replay/wsdl";
constexpr std::int64_t kDefaultKeepAlive = 60;
constexpr std::int64_t kMaxKeepAlive = 3600;

struct Reply {
  int status = 200;
  std::string xml;  // the whole envelope
};

// Bodies use prefixes such as tds and tt without declaring them, so Envelope has to bind them.
Reply Ok(const std::string& body) {
  return {200, Envelope(body)};
}

// For requests the client has to change before sending them again: HTTP 400.
Reply SenderFault(const std::string& subcode, const std::string& subsub,
                  const std::string& reason) {
  return {400, Fault("env:Sender", subcode, subsub, reason)};
}

// For refusals that lie with the device rather than the arguments, such as a full search table or
// an unsupported operation: HTTP 500.
Reply ReceiverFault(const std::string& subcode, const std::string& subsub,
                    const std::string& reason) {
  return {500, Fault("env:Receiver", subcode, subsub, reason)};
}

Reply InvalidArg(const std::string& subsub, const std::string& reason) {
  return SenderFault("ter:InvalidArgVal", subsub, reason);
}

// Inserts the text as it is, so a caller passing free text such as a source name must Escape it
// first.
std::string Element(const std::string& name, const std::string& text) {
  return "<" + name + ">" + text + "</" + name + ">";
}

// The numbers carry no leading zeros, since these are integer elements and not a time string:
// 08:05:09 gives Hour 8, Minute 5, Second 9.
std::string DateTimeParts(std::int64_t seconds) {
  const auto t = platform::CivilFromSeconds(seconds);
  return "<tt:Time><tt:Hour>" + std::to_string(t.wHour) + "</tt:Hour><tt:Minute>" +
         std::to_string(t.wMinute) + "</tt:Minute><tt:Second>" + std::to_string(t.wSecond) +
         "</tt:Second></tt:Time><tt:Date><tt:Year>" + std::to_string(t.wYear) +
         "</tt:Year><tt:Month>" + std::to_string(t.wMonth) + "</tt:Month><tt:Day>" +
         std::to_string(t.wDay) + "</tt:Day></tt:Date>";
}

struct Addresses {
  std::string device, recording, search, replay;
};

// GetServices and GetCapabilities both take their addresses from here, so the two ways a client
// can discover the services agree.
Addresses ServiceAddresses(const ServiceContext& c) {
  return {c.httpBase + "/onvif/device_service", c.httpBase + "/onvif/recording_service",
          c.httpBase + "/onvif/search_service", c.httpBase + "/onvif/replay_service"};
}

// The recordings a FindRecordings / FindEvents scope names: all when it
// names none.
std::optional<std::vector<std::size_t>> Scope(const DeviceConfig& config, pugi::xml_node scope) {
  std::vector<std::size_t> recordings;
  bool named = false;
  for (auto c = scope.first_child(); c; c = c.next_sibling()) {
    const auto name = LocalName(c.name());
    if (name == "IncludedRecordings") {
      named = true;
      const auto index = RecordingIndex(config, c.text().get());
      // A recording that does not exist fails the whole scope, and the callers turn that into a
      // NoRecording fault. An unknown source token below adds nothing instead.
      if (!index) return std::nullopt;
      recordings.push_back(*index);
    } else if (name == "IncludedSources") {
      // Set before the lookup, so a scope naming a source that matches nothing yields an empty
      // list instead of falling through to every recording.
      named = true;
      const std::string token = ChildText(c, "Token");
      for (std::size_t i = 0; i < config.recordings.size(); ++i) {
        if (SourceToken(i) == token) recordings.push_back(i);
      }
    }
  }
  if (!named) {
    for (std::size_t i = 0; i < config.recordings.size(); ++i) recordings.push_back(i);
  }
  // A recording may be named directly and again through its source. Sorting brings the duplicates
  // together, which std::unique needs: indexes 1, 0, 1 become 0, 1. Without this its results would
  // be reported twice, and the order would follow the request.
  std::sort(recordings.begin(), recordings.end());
  recordings.erase(std::unique(recordings.begin(), recordings.end()), recordings.end());
  return recordings;
}

// The whole text has to be a decimal number that fits: "12" gives 12, while "", "-1", "12x" and an
// overflowing value give nullopt.
std::optional<std::size_t> Count(const std::string& text) {
  std::size_t n = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  return n;
}

// Yields the inside of a RecordingInformation element without the element itself, because
// GetRecordingInformation and the search results each put their own wrapper around it.
std::string RecordingInformation(const DeviceConfig& config, std::size_t i) {
  const auto& r = config.recordings[i];
  std::string info = Element("tt:RecordingToken", RecordingToken(i)) + "<tt:Source><tt:SourceId>" +
                     SourceToken(i) + "</tt:SourceId><tt:Name>" + Escape(r.sourceName) +
                     "</tt:Name><tt:Location></tt:Location><tt:Description></tt:Description>"
                     "<tt:Address></tt:Address></tt:Source>";
  std::string from, to;
  // A recording without data leaves out its dates here and in the track below. With data, the
  // first range's start and the last range's end bound the recording, which relies on the ranges
  // being in time order.
  if (!r.data.empty()) {
    from = platform::UtcDateTimeText(r.data.front().start);
    to = platform::UtcDateTimeText(r.data.back().end);
    info += Element("tt:EarliestRecording", from) + Element("tt:LatestRecording", to);
  }
  info += Element("tt:Content", Escape(r.sourceName));
  info += "<tt:Track>" + Element("tt:TrackToken", TrackToken(i)) +
          "<tt:TrackType>Video</tt:TrackType><tt:Description>Video</tt:Description>";
  if (!r.data.empty()) info += Element("tt:DataFrom", from) + Element("tt:DataTo", to);
  info += "</tt:Track><tt:RecordingStatus>Stopped</tt:RecordingStatus>";
  return info;
}

// One request's operation with what it needs to be answered. It holds a node handle and two
// references and owns none of them, so the parsed request and the context must outlive it; Handle
// keeps it on the stack for that reason.
class Call {
 public:
  Call(pugi::xml_node op, const ServiceContext& c, SearchSessions& s)
      : op_(op), c_(c), searches_(s) {}

  Reply GetSystemDateAndTime() {
    // The zone is UTC0, so the same parts serve as both the UTC and the local time.
    const std::string parts = DateTimeParts(c_.deviceNow);
    return Ok(
        "<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime>"
        "<tt:DateTimeType>Manual</tt:DateTimeType>"
        "<tt:DaylightSavings>false</tt:DaylightSavings>"
        "<tt:TimeZone><tt:TZ>UTC0</tt:TZ></tt:TimeZone>"
        "<tt:UTCDateTime>" +
        parts + "</tt:UTCDateTime><tt:LocalDateTime>" + parts +
        "</tt:LocalDateTime></tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse>");
  }

  Reply GetServices() {
    const bool withCapabilities = ChildText(op_, "IncludeCapability") == "true";
    const auto a = ServiceAddresses(c_);
    auto service = [&](const char* ns, const std::string& address, const std::string& caps) {
      // The outer tds:Capabilities is added here, so caps must hold just the service's own
      // capabilities element. It is dropped entirely unless the client asked for it.
      return "<tds:Service><tds:Namespace>" + std::string(ns) + "</tds:Namespace><tds:XAddr>" +
             address + "</tds:XAddr>" +
             (withCapabilities ? "<tds:Capabilities>" + caps + "</tds:Capabilities>" : "") +
             "<tds:Version><tt:Major>2</tt:Major><tt:Minor>42</tt:Minor></tds:Version>"
             "</tds:Service>";
    };
    const std::string n = std::to_string(c_.config.recordings.size());
    return Ok("<tds:GetServicesResponse>" +
              service(kDeviceNs, a.device,
                      "<tds:Capabilities><tds:Network/><tds:Security UsernameToken=\"true\"/>"
                      "<tds:System/></tds:Capabilities>") +
              service(kRecordingNs, a.recording,
                      "<trc:Capabilities MaxRecordings=\"" + n +
                          "\" MaxRecordingJobs=\"0\" Options=\"false\"/>") +
              service(kSearchNs, a.search,
                      "<tse:Capabilities MetadataSearch=\"false\" GeneralStartEvents=\"true\"/>") +
              service(kReplayNs, a.replay,
                      "<trp:Capabilities ReversePlayback=\"false\" RTP_RTSP_TCP=\"true\"/>") +
              "</tds:GetServicesResponse>");
  }

  Reply GetCapabilities() {
    const auto a = ServiceAddresses(c_);
    return Ok(
        "<tds:GetCapabilitiesResponse><tds:Capabilities>"
        "<tt:Device><tt:XAddr>" +
        a.device +
        "</tt:XAddr><tt:Network/><tt:System/><tt:IO/><tt:Security/></tt:Device>"
        "<tt:Extension>"
        "<tt:Recording><tt:XAddr>" +
        a.recording +
        "</tt:XAddr><tt:ReceiverSource>false</tt:ReceiverSource>"
        "<tt:MediaProfileSource>false</tt:MediaProfileSource>"
        "<tt:DynamicRecordings>false</tt:DynamicRecordings>"
        "<tt:DynamicTracks>false</tt:DynamicTracks>"
        "<tt:MaxStringLength>64</tt:MaxStringLength></tt:Recording>"
        "<tt:Search><tt:XAddr>" +
        a.search +
        "</tt:XAddr><tt:MetadataSearch>false</tt:MetadataSearch></tt:Search>"
        "<tt:Replay><tt:XAddr>" +
        a.replay +
        "</tt:XAddr></tt:Replay>"
        "</tt:Extension></tds:Capabilities></tds:GetCapabilitiesResponse>");
  }

  Reply GetRecordings() {
    std::string items;
    for (std::size_t i = 0; i < c_.config.recordings.size(); ++i) {
      const auto& r = c_.config.recordings[i];
      items += "<trc:RecordingItem><tt:RecordingToken>" + RecordingToken(i) +
               "</tt:RecordingToken><tt:Configuration><tt:Source><tt:SourceId>" + SourceToken(i) +
               "</tt:SourceId><tt:Name>" + Escape(r.sourceName) +
               "</tt:Name><tt:Location></tt:Location><tt:Description></tt:Description>"
               "<tt:Address></tt:Address></tt:Source><tt:Content>" +
               Escape(r.sourceName) +
               "</tt:Content><tt:MaximumRetentionTime>PT0S</tt:MaximumRetentionTime>"
               "</tt:Configuration><tt:Tracks><tt:Track><tt:TrackToken>" +
               TrackToken(i) +
               "</tt:TrackToken><tt:Configuration><tt:TrackType>Video</tt:TrackType>"
               "<tt:Description>Video</tt:Description></tt:Configuration></tt:Track>"
               "</tt:Tracks></trc:RecordingItem>";
    }
    return Ok("<trc:GetRecordingsResponse>" + items + "</trc:GetRecordingsResponse>");
  }

  // Finds the span from the earliest start to the latest end over the recordings that have data.
  Reply GetRecordingSummary() {
    std::optional<std::int64_t> from, until;
    for (const auto& r : c_.config.recordings) {
      if (r.data.empty()) continue;
      // value_or makes the first recording compare with itself, so no sentinel date is needed.
      // With data starting at 300 and then at 200, from goes 300, 200.
      from = std::min(from.value_or(r.data.front().start), r.data.front().start);
      until = std::max(until.value_or(r.data.back().end), r.data.back().end);
    }
    // With nothing recorded both ends are the device's present.
    return Ok("<tse:GetRecordingSummaryResponse><tse:Summary>" +
              Element("tt:DataFrom", platform::UtcDateTimeText(from.value_or(c_.deviceNow))) +
              Element("tt:DataUntil", platform::UtcDateTimeText(until.value_or(c_.deviceNow))) +
              Element("tt:NumberRecordings", std::to_string(c_.config.recordings.size())) +
              "</tse:Summary></tse:GetRecordingSummaryResponse>");
  }

  Reply GetRecordingInformation() {
    const auto index = RecordingIndex(c_.config, ChildText(op_, "RecordingToken"));
    if (!index) return InvalidArg("ter:NoRecording", "no such recording");
    return Ok("<tse:GetRecordingInformationResponse><tse:RecordingInformation>" +
              RecordingInformation(c_.config, *index) +
              "</tse:RecordingInformation></tse:GetRecordingInformationResponse>");
  }

  // The matches are rendered to XML now and stored with the search, so later pages come from this
  // moment's result and not from another look at the configuration.
  Reply FindRecordings() {
    const auto scope = Scope(c_.config, Child(op_, "Scope"));
    if (!scope) return InvalidArg("ter:NoRecording", "no such recording");
    std::optional<std::int64_t> keepAlive;
    std::optional<std::size_t> maxMatches;
    if (!KeepAliveAndMatches(keepAlive, maxMatches)) {
      return InvalidArg("ter:InvalidArgVal", "bad KeepAliveTime or MaxMatches");
    }
    std::vector<std::string> results;
    for (std::size_t i : *scope) {
      // Tested before adding, so a limit of 2 over three recordings keeps the first two in index
      // order.
      if (maxMatches && results.size() >= *maxMatches) break;
      results.push_back(RecordingInformation(c_.config, i));
    }
    return StartSearch(SearchKind::kRecordings, std::move(results), *keepAlive,
                       "tse:FindRecordingsResponse");
  }

  Reply FindEvents() {
    const auto start = platform::ParseUtcDateTime(ChildText(op_, "StartPoint"));
    if (!start) return InvalidArg("ter:InvalidArgVal", "bad StartPoint");
    EventQuery query;
    query.startPoint = *start;
    // A missing EndPoint leaves the query open-ended, but one that is present and unreadable is
    // refused rather than ignored.
    if (const auto end = ChildText(op_, "EndPoint"); !end.empty()) {
      query.endPoint = platform::ParseUtcDateTime(end);
      if (!query.endPoint) return InvalidArg("ter:InvalidArgVal", "bad EndPoint");
    }
    const auto scope = Scope(c_.config, Child(op_, "Scope"));
    if (!scope) return InvalidArg("ter:NoRecording", "no such recording");
    query.recordings = *scope;
    const auto include = ChildText(op_, "IncludeStartState");
    // The element is required: an empty text matches none of the four spellings of an XML boolean
    // and is refused.
    if (include != "true" && include != "false" && include != "1" && include != "0") {
      return InvalidArg("ter:InvalidArgVal", "IncludeStartState is a boolean");
    }
    query.includeStartState = include == "true" || include == "1";
    std::optional<std::int64_t> keepAlive;
    if (!KeepAliveAndMatches(keepAlive, query.maxMatches)) {
      return InvalidArg("ter:InvalidArgVal", "bad KeepAliveTime or MaxMatches");
    }
    std::vector<std::string> results;
    // The qualification is needed: inside Call the plain name FindEvents means this method and
    // hides the free function that does the search.
    for (const auto& e : onvif_sim::FindEvents(c_.config, query))
      results.push_back(EventResultXml(e));
    return StartSearch(SearchKind::kEvents, std::move(results), *keepAlive,
                       "tse:FindEventsResponse");
  }

  Reply GetRecordingSearchResults() {
    return Results(SearchKind::kRecordings, "tse:GetRecordingSearchResultsResponse",
                   "tt:RecordingInformation");
  }

  Reply GetEventSearchResults() {
    return Results(SearchKind::kEvents, "tse:GetEventSearchResultsResponse", "tt:Result");
  }

  // Ends a search of either kind. Once it is erased, a second EndSearch with the same token gets
  // the InvalidToken fault.
  Reply EndSearch() {
    if (!searches_.End(ChildText(op_, "SearchToken"), c_.deviceNow)) {
      return InvalidArg("ter:InvalidToken", "no such search");
    }
    return Ok("<tse:EndSearchResponse><tse:Endpoint>" + platform::UtcDateTimeText(c_.deviceNow) +
              "</tse:Endpoint></tse:EndSearchResponse>");
  }

  Reply GetReplayUri() {
    const auto index = RecordingIndex(c_.config, ChildText(op_, "RecordingToken"));
    if (!index) return InvalidArg("ter:NoRecording", "no such recording");
    const auto setup = Child(op_, "StreamSetup");
    const auto stream = ChildText(setup, "Stream");
    const auto protocol = ChildText(Child(setup, "Transport"), "Protocol");
    // Stream and Protocol are checked only when given. The accepted protocols all lead to the same
    // URI, as the transport itself is negotiated later in RTSP.
    if (!stream.empty() && stream != "RTP-Unicast") {
      return InvalidArg("ter:InvalidStreamSetup", "only RTP-Unicast is offered");
    }
    if (!protocol.empty() && protocol != "RTSP" && protocol != "TCP" && protocol != "UDP") {
      return InvalidArg("ter:InvalidStreamSetup", "only RTP over RTSP is offered");
    }
    // The token is rebuilt from the index instead of echoing the client's text. The path must
    // match the replay server's mount, "/recording/<token>".
    return Ok("<trp:GetReplayUriResponse><trp:Uri>" + c_.rtspBase + "/recording/" +
              RecordingToken(*index) + "</trp:Uri></trp:GetReplayUriResponse>");
  }

 private:
  // Reads the two options both Find operations share. False means one of them was unreadable.
  // After true, keepAlive is set and may be dereferenced, while an unset maxMatches means no
  // limit.
  bool KeepAliveAndMatches(std::optional<std::int64_t>& keepAlive,
                           std::optional<std::size_t>& maxMatches) {
    keepAlive = kDefaultKeepAlive;
    if (const auto text = ChildText(op_, "KeepAliveTime"); !text.empty()) {
      keepAlive = ParseDuration(text);
      if (!keepAlive) return false;
      // Holds the client's wish between one second and one hour: 0 becomes 1 and 7200 becomes
      // 3600. The upper bound keeps an abandoned search from occupying one of the limited slots
      // for long.
      keepAlive = std::clamp<std::int64_t>(*keepAlive, 1, kMaxKeepAlive);
    }
    if (const auto text = ChildText(op_, "MaxMatches"); !text.empty()) {
      maxMatches = Count(text);
      if (!maxMatches) return false;
    }
    return true;
  }

  Reply StartSearch(SearchKind kind, std::vector<std::string> results, std::int64_t keepAlive,
                    const std::string& response) {
    // Expiry is measured on the device's clock, so Next and End are given deviceNow as well.
    const auto token = searches_.Start(kind, std::move(results), keepAlive, c_.deviceNow);
    if (!token) return ReceiverFault("ter:Action", "ter:ResourceProblem", "too many searches");
    return Ok("<" + response + "><tse:SearchToken>" + *token + "</tse:SearchToken></" + response +
              ">");
  }

  // Serves both result operations. The kind goes along to Next, so an event search's token used
  // for recording results is reported as no such search.
  Reply Results(SearchKind kind, const std::string& response, const std::string& item) {
    std::size_t most = c_.config.searchPage;
    if (const auto text = ChildText(op_, "MaxResults"); !text.empty()) {
      const auto n = Count(text);
      if (!n || *n == 0) return InvalidArg("ter:InvalidArgVal", "bad MaxResults");
      // The client can shrink a page but not enlarge it: with searchPage 10, MaxResults 100 gives
      // 10 and MaxResults 3 gives 3. Zero was refused above because such pages would make no
      // progress.
      most = std::min(most, *n);
    }
    const auto page = searches_.Next(ChildText(op_, "SearchToken"), kind, most, c_.deviceNow);
    if (!page) return InvalidArg("ter:InvalidToken", "no such search");
    std::string xml = "<" + response + "><tse:ResultList><tt:SearchState>" +
                      (page->complete ? "Completed" : "Searching") + "</tt:SearchState>";
    for (const auto& r : page->results) {
      // The stored results are finished XML, so escaping them here would break their tags.
      xml.append("<").append(item).append(">").append(r).append("</").append(item).append(">");
    }
    return Ok(xml + "</tse:ResultList></" + response + ">");
  }

  pugi::xml_node op_;
  const ServiceContext& c_;
  SearchSessions& searches_;
};

// Handlers take no arguments because Call already holds their input, which lets one pointer type
// cover the whole table.
struct Operation {
  const char* ns;
  Reply (Call::*run)();
};

// Built on the first call and then shared. An operation missing here is answered as not supported
// even if Call has a method for it.
const std::map<std::string, Operation, std::less<>>& Operations() {
  static const std::map<std::string, Operation, std::less<>> operations = {
      {"GetSystemDateAndTime", {kDeviceNs, &Call::GetSystemDateAndTime}},
      {"GetServices", {kDeviceNs, &Call::GetServices}},
      {"GetCapabilities", {kDeviceNs, &Call::GetCapabilities}},
      {"GetRecordings", {kRecordingNs, &Call::GetRecordings}},
      {"GetRecordingSummary", {kSearchNs, &Call::GetRecordingSummary}},
      {"GetRecordingInformation", {kSearchNs, &Call::GetRecordingInformation}},
      {"FindRecordings", {kSearchNs, &Call::FindRecordings}},
      {"GetRecordingSearchResults", {kSearchNs, &Call::GetRecordingSearchResults}},
      {"FindEvents", {kSearchNs, &Call::FindEvents}},
      {"GetEventSearchResults", {kSearchNs, &Call::GetEventSearchResults}},
      {"EndSearch", {kSearchNs, &Call::EndSearch}},
      {"GetReplayUri", {kReplayNs, &Call::GetReplayUri}},
  };
  return operations;
}

}  // namespace

// The checks run in a fixed order: envelope, then operation, then login. An unknown operation is
// therefore reported as such even to a client without credentials.
SoapOutcome Services::Handle(const std::string& body, const ServiceContext& context,
                             bool httpAuthenticated) {
  SoapOutcome outcome;
  // Returns a copy of outcome as it stands at the call, so authenticated has to be set before the
  // final reply.
  auto reply = [&](Reply r) {
    outcome.response.status = r.status;
    outcome.response.body = std::move(r.xml);
    return outcome;
  };
  SoapRequest request;
  switch (ParseSoap(body, request)) {
    case ParseResult::kMalformed:
      return reply(SenderFault("ter:WellFormed", "", "not a SOAP envelope"));
    case ParseResult::kVersionMismatch:
      return reply({400, Fault("env:VersionMismatch", "", "", "SOAP 1.2 only")});
    case ParseResult::kOk:
      break;
  }
  const auto name = LocalName(request.operation.name());
  const auto& operations = Operations();
  const auto it = operations.find(name);
  // The name alone is not enough: GetServices sent in the search namespace is refused too.
  if (it == operations.end() || NamespaceOf(request.operation) != it->second.ns) {
    return reply(ReceiverFault("ter:ActionNotSupported", "", "operation not supported"));
  }
  // The clock is readable without a login, since a client needs the device's time to build a
  // username token with an acceptable timestamp. Such a call leaves authenticated false.
  if (name != "GetSystemDateAndTime") {
    const auto token = FindUsernameToken(request.header);
    // refuseLogin overrides everything else. Otherwise HTTP authentication suffices, and a
    // username token in the header counts only while httpDigest is off. With httpDigest on, a
    // request carrying a correct token but no HTTP authentication is refused.
    const bool ok =
        !context.config.faults.refuseLogin &&
        (httpAuthenticated ||
         (!context.config.httpDigest && token &&
          tokens_.Accept(*token, context.config.user, context.config.password, context.deviceNow)));
    if (!ok) {
      // The status comes from the configuration, so a client can be tested against devices that
      // report the same fault under different HTTP codes.
      return reply({context.config.authFaultStatus,
                    Fault("env:Sender", "ter:NotAuthorized", "", "Sender not authorized")});
    }
    outcome.authenticated = true;
  }
  Call call(request.operation, context, searches_);
  return reply((call.*(it->second.run))());
}

}  // namespace onvif_sim
