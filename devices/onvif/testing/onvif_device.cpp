/*
 * Answers ONVIF SOAP calls from a TestDevice description. The HTTP server calls Handle on its
 * connection threads; Handle finds the call's name in the SOAP body and holds mutex_ from there
 * on, so calls are answered one at a time. Only the device time is given without credentials;
 * other calls must pass Authorised first. FindEvents works out its whole result list at once and
 * stores it as a Search, which GetEventSearchResults then hands out page by page under the
 * search's token.
 */
#include "devices/onvif/testing/onvif_device.h"

#include <algorithm>
#include <ctime>

#include "devices/onvif/ws_security.h"
#include "devices/onvif/xml_names.h"
#include "platform/civil_time.h"
#include "platform/utc_text.h"

namespace onvif::testing {
namespace {

// Declares the namespace prefixes that the body fragments in this code use. The body goes in
// unescaped, so it must already be well-formed XML.
std::string Envelope(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
         "xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
         "xmlns:d=\"http://www.onvif.org/ver10/device/wsdl\" "
         "xmlns:r=\"http://www.onvif.org/ver10/recording/wsdl\" "
         "xmlns:se=\"http://www.onvif.org/ver10/search/wsdl\" "
         "xmlns:rp=\"http://www.onvif.org/ver10/replay/wsdl\" "
         "xmlns:wsnt=\"http://docs.oasis-open.org/wsn/b-2\" "
         "xmlns:tns1=\"http://www.onvif.org/ver10/topics\"><SOAP-ENV:Body>" +
         body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// A SOAP 1.2 sender fault; the subcode is what tells the refusals apart, the HTTP status is the
// caller's choice.
HttpResponse Fault(int status, const std::string& subcode) {
  return {status, Envelope("<SOAP-ENV:Fault><SOAP-ENV:Code><SOAP-ENV:Value>SOAP-ENV:Sender"
                           "</SOAP-ENV:Value><SOAP-ENV:Subcode><SOAP-ENV:Value>" +
                           subcode +
                           "</SOAP-ENV:Value></SOAP-ENV:Subcode></SOAP-ENV:Code>"
                           "<SOAP-ENV:Reason><SOAP-ENV:Text>refused</SOAP-ENV:Text>"
                           "</SOAP-ENV:Reason></SOAP-ENV:Fault>")};
}

}  // namespace

// server_ is the last member: what Handle uses is built before connections are accepted, and the
// server's threads are joined before any of it is destroyed.
TestOnvifDevice::TestOnvifDevice(TestDevice device)
    : device_(std::move(device)), server_([this](const HttpRequest& r) { return Handle(r); }) {}

void TestOnvifDevice::SetReplayUri(const std::string& uri) {
  platform::LockGuard lock(mutex_);
  device_.replayUri = uri;
}

// Checks the WS-Security UsernameToken: user name, password digest and the age of its Created
// time. A missing token yields empty texts and fails.
bool TestOnvifDevice::Authorised(const pugi::xml_node& envelope) const {
  pugi::xml_node token = Descendant(envelope, "UsernameToken");
  // The digest is taken over the decoded nonce bytes but over Created exactly as the client wrote
  // it.
  auto nonce = DecodeBase64(Text(Child(token, "Nonce")));
  const std::string created = Text(Child(token, "Created"));
  auto when = platform::ParseUtcDateTime(created);
  // The device's own clock. With a clockOffset of 3600, a client that stamps real time is 3600
  // seconds off and is refused; it has to stamp the device's time.
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr)) + device_.clockOffset;
  // Tested first because both are dereferenced further on. Created may differ from the device's
  // clock by 5 seconds either way.
  return nonce && when && std::llabs(*when - now) <= 5 &&
         Text(Child(token, "Username")) == device_.user &&
         PasswordDigest(*nonce, created, device_.password) == Text(Child(token, "Password"));
}

HttpResponse TestOnvifDevice::Handle(const HttpRequest& request) {
  // Checked before parsing and without the lock, so even a malformed request gets the 503.
  if (failing_) return {503, ""};
  pugi::xml_document doc;
  if (!doc.load_buffer(request.body.data(), request.body.size())) return {400, ""};
  pugi::xml_node envelope = Child(doc, "Envelope");
  // Takes the first element, passing over whitespace text or comments before it.
  pugi::xml_node call = Child(envelope, "Body").find_child([](pugi::xml_node n) {
    return n.type() == pugi::node_element;
  });
  // Compared without its prefix, so the client may choose any prefixes.
  const std::string name(LocalName(call.name()));
  // Guards device_ and searches_ to the end of the call; Authorised requires it as well.
  platform::LockGuard lock(mutex_);
  const std::string base = server_.Url("");

  // Answered before the credentials check: a client needs the device's time to make a Created that
  // Authorised accepts.
  if (name == "GetSystemDateAndTime" && !Descendant(envelope, "UsernameToken")) {
    // Shifted by the same clockOffset as in Authorised, so a token stamped with this time passes.
    const auto t = platform::CivilFromSeconds(static_cast<std::int64_t>(std::time(nullptr)) +
                                              device_.clockOffset);
    return {200,
            Envelope("<d:GetSystemDateAndTimeResponse><d:SystemDateAndTime>"
                     "<tt:DateTimeType>NTP</tt:DateTimeType><tt:UTCDateTime><tt:Date><tt:Year>" +
                     std::to_string(t.wYear) + "</tt:Year><tt:Month>" + std::to_string(t.wMonth) +
                     "</tt:Month><tt:Day>" + std::to_string(t.wDay) +
                     "</tt:Day></tt:Date><tt:Time><tt:Hour>" + std::to_string(t.wHour) +
                     "</tt:Hour><tt:Minute>" + std::to_string(t.wMinute) +
                     "</tt:Minute><tt:Second>" + std::to_string(t.wSecond) +
                     "</tt:Second></tt:Time></tt:UTCDateTime></d:SystemDateAndTime>"
                     "</d:GetSystemDateAndTimeResponse>")};
  }
  if (!Authorised(envelope)) return Fault(400, "ter:NotAuthorized");

  // Reached only when the request carried a valid token; this answer holds no time.
  if (name == "GetSystemDateAndTime") {
    return {200, Envelope("<d:GetSystemDateAndTimeResponse/>")};
  }
  if (name == "GetServices") {
    // Makes the client fall back on GetCapabilities.
    if (device_.servicesFault) return Fault(500, "ter:ActionNotSupported");
    std::string services;
    for (auto [ns, path] :
         {std::pair{"device", "/onvif/device_service"}, std::pair{"recording", "/onvif/recording"},
          std::pair{"search", "/onvif/search"}, std::pair{"replay", "/onvif/replay"}}) {
      // Announced under an address we cannot reach: the path is what counts.
      services += std::string("<d:Service><d:Namespace>http://www.onvif.org/ver10/") + ns +
                  "/wsdl</d:Namespace><d:XAddr>http://192.0.2.1:8080" + path +
                  "</d:XAddr><d:Version><tt:Major>2</tt:Major><tt:Minor>0</tt:Minor></d:Version>"
                  "</d:Service>";
    }
    return {200, Envelope("<d:GetServicesResponse>" + services + "</d:GetServicesResponse>")};
  }
  if (name == "GetCapabilities") {
    // Unlike GetServices, these addresses are built from the server's own URL and can be reached.
    return {200, Envelope("<d:GetCapabilitiesResponse><d:Capabilities><tt:Extension>"
                          "<tt:Recording><tt:XAddr>" +
                          base +
                          "/onvif/recording</tt:XAddr>"
                          "</tt:Recording><tt:Search><tt:XAddr>" +
                          base +
                          "/onvif/search"
                          "</tt:XAddr></tt:Search><tt:Replay><tt:XAddr>" +
                          base +
                          "/onvif/replay</tt:XAddr></tt:Replay></tt:Extension></d:Capabilities>"
                          "</d:GetCapabilitiesResponse>")};
  }
  // Name and path must both fit: the same call sent to another service's path ends in the fault at
  // the bottom.
  if (name == "GetRecordings" && request.path == "/onvif/recording") {
    std::string items;
    for (const auto& r : device_.recordings) {
      items += "<r:RecordingItem><tt:RecordingToken>" + r.token +
               "</tt:RecordingToken><tt:Configuration><tt:Source><tt:SourceId>" + r.sourceId +
               "</tt:SourceId><tt:Name>" + r.sourceName +
               "</tt:Name></tt:Source></tt:Configuration><tt:Tracks><tt:Track><tt:TrackToken>"
               "VIDEO001</tt:TrackToken></tt:Track></tt:Tracks></r:RecordingItem>";
    }
    return {200, Envelope("<r:GetRecordingsResponse>" + items + "</r:GetRecordingsResponse>")};
  }
  if (name == "GetRecordingInformation" && request.path == "/onvif/search") {
    const std::string token = Text(Child(call, "RecordingToken"));
    for (const auto& r : device_.recordings) {
      // A recording without data is treated like an unknown token, since front() and back() below
      // need at least one interval.
      if (r.token != token || r.data.empty()) continue;
      // One span from the first start to the last end: data of 100..200 and 300..400 is reported
      // as 100..400, and the gap does not show. The intervals must therefore be listed in time
      // order.
      return {200,
              Envelope("<se:GetRecordingInformationResponse><se:RecordingInformation>"
                       "<tt:RecordingToken>" +
                       token +
                       "</tt:RecordingToken><tt:Track>"
                       "<tt:TrackToken>VIDEO001</tt:TrackToken><tt:TrackType>Video"
                       "</tt:TrackType><tt:DataFrom>" +
                       platform::UtcDateTimeText(r.data.front().start) +
                       "</tt:DataFrom><tt:DataTo>" + platform::UtcDateTimeText(r.data.back().end) +
                       "</tt:DataTo></tt:Track></se:RecordingInformation>"
                       "</se:GetRecordingInformationResponse>")};
    }
    return Fault(400, "ter:InvalidArgVal");
  }
  if (name == "FindEvents") {
    ++findEvents_;
    auto from = platform::ParseUtcDateTime(Text(Child(call, "StartPoint")));
    auto to = platform::ParseUtcDateTime(Text(Child(call, "EndPoint")));
    const std::string token = Text(Path(call, {"Scope", "IncludedRecordings"}));
    Search search;
    // The number is the search's index. Searches are not removed, not even by EndSearch, so no
    // token is given twice.
    search.token = "search" + std::to_string(searches_.size());
    for (const auto& r : device_.recordings) {
      // An unknown recording or an unreadable time gives a search with no results rather than a
      // fault.
      if (r.token != token || !from || !to) continue;
      // The track's history states from its data ranges, then its
      // events; states in force at the start come as start-state results.
      std::vector<TestEvent> all;
      // Each interval turns the track's state on at its start and off at its end.
      for (const Interval& i : r.data) {
        all.push_back({"tns1:RecordingHistory/Track/State", i.start, true});
        all.push_back({"tns1:RecordingHistory/Track/State", i.end, false});
      }
      // The recording itself stays on across the gaps in its track's data.
      if (!r.data.empty()) {
        all.push_back({"tns1:RecordingHistory/Recording/State", r.data.front().start, true});
        all.push_back({"tns1:RecordingHistory/Recording/State", r.data.back().end, false});
      }
      all.insert(all.end(), r.events.begin(), r.events.end());
      // Stable, so equal times keep the order of insertion. For touching intervals 100..200 and
      // 200..300 the "off" at 200 stays ahead of the "on" at 200, and the state ends up on.
      std::stable_sort(all.begin(), all.end(),
                       [](const TestEvent& a, const TestEvent& b) { return a.time < b.time; });
      // The last state of each topic before the start. As the list is sorted, later events
      // overwrite earlier ones.
      std::map<std::string, bool> before;
      for (const TestEvent& e : all) {
        // Strictly before: an event exactly at the start is reported below as an ordinary result,
        // not as a start state.
        if (e.time < *from) before[e.topic] = e.state;
      }
      // Appends one result element to the search; the same time fills both the result's Time and
      // the message's UtcTime.
      auto result = [&](const std::string& topic, std::int64_t time, bool state, bool start) {
        const std::string when = platform::UtcDateTimeText(time);
        std::string xml = "<tt:Result><tt:RecordingToken>";
        xml.append(token).append("</tt:RecordingToken><tt:TrackToken>VIDEO001</tt:TrackToken>");
        xml.append("<tt:Time>").append(when).append("</tt:Time><tt:Event>");
        xml.append(
            "<wsnt:Topic Dialect=\"http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet\">");
        xml.append(topic).append("</wsnt:Topic><wsnt:Message><tt:Message UtcTime=\"").append(when);
        search.results.push_back(xml +
                                 "\"><tt:Source/><tt:Data><tt:SimpleItem "
                                 "Name=\"State\" Value=\"" +
                                 (state ? "true" : "false") +
                                 "\"/></tt:Data></tt:Message>"
                                 "</wsnt:Message></tt:Event><tt:StartStateEvent>" +
                                 (start ? "true" : "false") + "</tt:StartStateEvent></tt:Result>");
      };
      // Start states carry the search's start as their time, not the time they last changed. With
      // data 100..200 and a search over 150..250, both history topics are reported on at 150, then
      // off at 200.
      for (const auto& [topic, state] : before) result(topic, *from, state, true);
      for (const TestEvent& e : all) {
        // Both ends of the range are included.
        if (e.time >= *from && e.time <= *to) result(e.topic, e.time, e.state, false);
      }
    }
    searches_.push_back(search);
    return {200, Envelope("<se:FindEventsResponse><se:SearchToken>" + search.token +
                          "</se:SearchToken></se:FindEventsResponse>")};
  }
  if (name == "GetEventSearchResults") {
    const std::string token = Text(Child(call, "SearchToken"));
    for (Search& s : searches_) {
      if (s.token != token) continue;
      std::string results;
      // At most one page from where the previous call stopped: five results with a page of 2 come
      // as 2, 2 and 1.
      const std::size_t end = std::min(s.results.size(), s.next + device_.page);
      for (; s.next < end; ++s.next) results += s.results[s.next];
      // "Completed" comes together with the last results, not in an extra empty answer. With
      // searchNeverEnds the results still run out, but the state stays "Searching".
      const bool done = s.next >= s.results.size() && !device_.searchNeverEnds;
      return {200, Envelope("<se:GetEventSearchResultsResponse><se:ResultList><tt:SearchState>" +
                            std::string(done ? "Completed" : "Searching") + "</tt:SearchState>" +
                            results + "</se:ResultList></se:GetEventSearchResultsResponse>")};
    }
    return Fault(400, "ter:InvalidToken");
  }
  if (name == "EndSearch") {
    // Only counted: the search and its token stay usable.
    ++endSearches_;
    return {200, Envelope("<se:EndSearchResponse><se:Endpoint>" +
                          platform::UtcDateTimeText(std::time(nullptr)) +
                          "</se:Endpoint></se:EndSearchResponse>")};
  }
  if (name == "GetReplayUri" && request.path == "/onvif/replay") {
    return {200, Envelope("<rp:GetReplayUriResponse><rp:Uri>" + device_.replayUri +
                          "</rp:Uri></rp:GetReplayUriResponse>")};
  }
  // Reached by unknown calls and by known ones sent to the wrong path.
  return Fault(400, "ter:ActionNotSupported");
}

}  // namespace onvif::testing
