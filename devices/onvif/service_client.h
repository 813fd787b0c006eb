// The ONVIF calls the backup needs, over SOAP: the clock, the service
// addresses, the recordings, their data ranges, the events of a time span
// and the replay address.
#pragma once

#include <cstdint>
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

enum class LoginStatus { kOk, kRefused, kFailed };

class ServiceClient {
 public:
  // deviceUrl: "http://host:port/onvif/device_service" (or https).
  ServiceClient(std::string deviceUrl, SoapSettings settings);

  // GetSystemDateAndTime, GetServices (or GetCapabilities), GetRecordings;
  // recordings ordered by video source.
  LoginStatus Login(std::vector<Recording>* recordings);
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
  bool ReadClock();
  bool FindServices(LoginStatus* status);

  SoapClient soap_;
  std::string deviceUrl_;
  std::string recordingUrl_;
  std::string searchUrl_;
  std::string replayUrl_;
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
