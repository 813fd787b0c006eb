// The ONVIF calls the backup needs, over SOAP: the clock, the service
// addresses, the recordings, their data ranges, the events of a time span
// and the replay address.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "devices/onvif/soap_client.h"

namespace onvif {

// [start, end) in seconds since 1970, UTC.
struct Interval {
  std::int64_t start = 0;
  std::int64_t end = 0;
  bool operator==(const Interval&) const = default;
};

struct Recording {
  std::string token;
  std::string sourceId;
  std::string sourceName;
};

// What FindEvents found in a span, each kind's true..false states paired.
struct SpanEvents {
  std::vector<Interval> recorded;  // RecordingHistory track (else recording) states
  bool sawRecordingHistory = false;
  std::vector<Interval> motion;
  std::vector<Interval> alarm;
};

// How a login ended, as the device library reports it.
enum class LoginStatus {
  kOk,
  kRefused,      // user or password (NotAuthorized, HTTP 401/403)
  kUnreachable,  // no connection to the device service
  kTimedOut,     // connected, no answer in time
  kTlsRefused,   // the recorder's certificate is not trusted
  kBadReply,     // an answer that is not what ONVIF asks, or services missing
};

class ServiceClient {
 public:
  // deviceUrl: "http://host:port/onvif/device_service" (or https).
  ServiceClient(std::string deviceUrl, SoapSettings settings);

  // GetSystemDateAndTime, GetServices (or GetCapabilities), GetRecordings
  // (without a recording service, FindRecordings and
  // GetRecordingSearchResults); recordings ordered by video source.
  LoginStatus Login(std::vector<Recording>* recordings);
  // After a failed Login: the request it failed at and what came back
  // ("GetServices: HTTP 404").
  const std::string& LoginDetail() const { return loginDetail_; }
  // The recorder still answers (GetSystemDateAndTime, signed).
  bool KeepAlive();
  // The spans for which the recording holds data, from its tracks'
  // DataFrom..DataTo (or EarliestRecording..LatestRecording).
  std::optional<std::vector<Interval>> DataRanges(const std::string& recording);
  // FindEvents over [from, to), results read to the end, EndSearch always.
  std::optional<SpanEvents> FindEvents(const std::string& recording, std::int64_t from,
                                       std::int64_t to);
  std::optional<std::string> ReplayUri(const std::string& recording);

 private:
  // Resolves a service address against the device address (scheme, host and
  // port of the device; the path of the address).
  std::string Resolve(const std::string& xaddr) const;
  // Each of the login's steps; on a failure loginDetail_ says why.
  LoginStatus Failed(const char* request, const SoapReply& reply);
  LoginStatus ReadClock();
  LoginStatus FindServices();
  LoginStatus ListRecordings(std::vector<Recording>* recordings);
  LoginStatus SearchRecordings(std::vector<Recording>* recordings);
  // Reads a search's result pages (operation: GetRecordingSearchResults or
  // GetEventSearchResults) to "Completed", at most kMaxPages for at most
  // kSearchTime, each ResultList handed to `page`; EndSearch always.
  struct SearchRead {
    bool complete = false;
    std::optional<SoapReply> failure;  // the page request that failed
  };
  SearchRead ReadResults(const char* operation, const std::string& token,
                         const std::function<void(pugi::xml_node list)>& page);

  SoapClient soap_;
  std::string deviceUrl_;
  std::string recordingUrl_;
  std::string searchUrl_;
  std::string replayUrl_;
  std::string loginDetail_;
};

// Pairs states going true with their going false; a state still true at
// `to` ends there, one that goes false first began at `from`. Input in any
// order: (time, state, isStartState).
struct StateChange {
  std::int64_t time = 0;
  bool state = false;
};
std::vector<Interval> PairStates(std::vector<StateChange> changes, std::int64_t from,
                                 std::int64_t to);

}  // namespace onvif
