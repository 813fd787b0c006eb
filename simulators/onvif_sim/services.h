// The Device, Recording, Search and Replay services: one SOAP request in,
// one reply out. Every operation but GetSystemDateAndTime needs a valid
// WS-Security UsernameToken.
#pragma once

#include <cstdint>
#include <string>

#include "simulators/onvif_sim/device_config.h"
#include "simulators/onvif_sim/http_server.h"
#include "simulators/onvif_sim/search_sessions.h"
#include "simulators/onvif_sim/ws_security.h"

namespace onvif_sim {

struct ServiceContext {
  DeviceConfig config;  // a snapshot, faults and clock offset included
  std::int64_t deviceNow = 0;
  std::string httpBase;  // "http://host:port", for service addresses
  std::string rtspBase;  // "rtsp://host:port", for replay URIs
};

struct SoapOutcome {
  HttpResponse response;
  bool authenticated = false;  // a valid token was accepted
};

class Services {
 public:
  Services(TokenChecker& tokens, SearchSessions& searches) : tokens_(tokens), searches_(searches) {}

  // httpAuthenticated: the request passed HTTP digest authentication, which
  // then stands for the WS-Security check.
  SoapOutcome Handle(const std::string& body, const ServiceContext& context,
                     bool httpAuthenticated = false);

 private:
  TokenChecker& tokens_;
  SearchSessions& searches_;
};

}  // namespace onvif_sim
