// Feeds arbitrary bytes to the SOAP services (as a whole body, and as the
// content of each operation of a signed-in client), to the time parsers and
// to the digest header parser: none may crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/utc_text.h"
#include "simulators/onvif_sim/http_digest.h"
#include "simulators/onvif_sim/services.h"
#include "simulators/onvif_sim/utc_time.h"

namespace {

struct Operation {
  const char* name;
  const char* ns;
};

constexpr Operation kOperations[] = {
    {"GetServices", "http://www.onvif.org/ver10/device/wsdl"},
    {"GetRecordings", "http://www.onvif.org/ver10/recording/wsdl"},
    {"GetRecordingInformation", "http://www.onvif.org/ver10/search/wsdl"},
    {"FindRecordings", "http://www.onvif.org/ver10/search/wsdl"},
    {"FindEvents", "http://www.onvif.org/ver10/search/wsdl"},
    {"GetEventSearchResults", "http://www.onvif.org/ver10/search/wsdl"},
    {"EndSearch", "http://www.onvif.org/ver10/search/wsdl"},
    {"GetReplayUri", "http://www.onvif.org/ver10/replay/wsdl"},
};

onvif_sim::ServiceContext Context() {
  onvif_sim::ServiceContext c;
  c.config.recordings.resize(2);
  c.config.recordings[0].data = {{1797580800, 1797584400}, {1797590000, 1797600000}};
  c.config.recordings[0].events = {{{1797581000, 1797581060}, onvif_sim::EventKind::kMotion}};
  c.config.recordings[1].events = {{{1797582000, 1797583000}, onvif_sim::EventKind::kAlarm}};
  c.deviceNow = 1797580800;
  c.httpBase = "http://127.0.0.1:80";
  c.rtspBase = "rtsp://127.0.0.1:554";
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto context = Context();
  const std::string text(reinterpret_cast<const char*>(data), size);
  onvif_sim::TokenChecker tokens;
  onvif_sim::SearchSessions searches;
  onvif_sim::Services services(tokens, searches);
  (void)services.Handle(text, context);
  if (size > 0) {
    const auto& op = kOperations[data[0] % std::size(kOperations)];
    const std::string body =
        "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body><" +
        std::string(op.name) + " xmlns=\"" + op.ns + "\">" + text.substr(1) + "</" + op.name +
        "></s:Body></s:Envelope>";
    (void)services.Handle(body, context, true);
    // A search started above is read back with the same fuzzed content.
    (void)services.Handle(
        "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body>"
        "<GetEventSearchResults xmlns=\"http://www.onvif.org/ver10/search/wsdl\">"
        "<SearchToken>Search1</SearchToken>" +
            text.substr(1) + "</GetEventSearchResults></s:Body></s:Envelope>",
        context, true);
  }
  (void)platform::ParseUtcDateTime(text);
  (void)onvif_sim::ParseDuration(text);
  onvif_sim::DigestChecker digests;
  (void)digests.Verify(text, "POST", "/", "admin", "admin", 0);
  return 0;
}
