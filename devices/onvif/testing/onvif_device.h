// A canned ONVIF recorder for the tests: the device, recording, search and
// replay calls answered from a description, WS-Security checked, search
// results given out in pages, EndSearch counted.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/onvif/service_client.h"
#include "devices/onvif/testing/http_server.h"
#include "devices/onvif/testing/tls_identity.h"
#include "platform/sync.h"

namespace onvif::testing {

struct TestEvent {
  std::string topic;  // "tns1:VideoSource/MotionAlarm"
  std::int64_t time = 0;
  bool state = false;
};

struct TestRecording {
  std::string token;
  std::string sourceId;
  std::string sourceName;
  std::vector<Interval> data;  // reported as the video track's DataFrom..DataTo hull
  std::vector<TestEvent> events;
};

struct TestDevice {
  std::string user = "admin";
  std::string password = "secret";
  std::int64_t clockOffset = 0;
  bool servicesFault = false;    // GetServices unsupported: GetCapabilities is used
  std::string replayUri;         // GetReplayUri's answer
  std::size_t page = 2;          // results per GetEventSearchResults
  bool searchNeverEnds = false;  // "Searching" for ever, with no results
  std::vector<TestRecording> recordings;
  std::optional<TlsIdentity> tls;  // HTTPS with this certificate
};

class TestOnvifDevice {
 public:
  explicit TestOnvifDevice(TestDevice device);
  std::string DeviceUrl() const { return server_.Url("/onvif/device_service"); }
  std::uint16_t port() const { return server_.port(); }

  int findEvents() const { return findEvents_; }
  int endSearches() const { return endSearches_; }
  // Every answer becomes a 503 from now on (a recorder gone silent).
  void Fail(bool fail) { failing_ = fail; }
  void SetReplayUri(const std::string& uri);

 private:
  HttpResponse Handle(const HttpRequest& request);
  bool Authorised(const pugi::xml_node& envelope) const REQUIRES(mutex_);

  platform::Mutex mutex_;
  TestDevice device_ GUARDED_BY(mutex_);
  std::atomic<int> findEvents_{0};
  std::atomic<int> endSearches_{0};
  std::atomic<bool> failing_{false};
  struct Search {
    std::string token;
    std::vector<std::string> results;  // Result elements
    std::size_t next = 0;
  };
  std::vector<Search> searches_;
  HttpServer server_;
};

}  // namespace onvif::testing
