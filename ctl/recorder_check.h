// recolta-ctl test SERVER: whether a recorder entry works, step by step, as
// the engine would use it: reach the address, log in through the device
// library, list the channels, search yesterday's recordings. Each step is a
// line; a failed one says why in plain words, and the steps after it are
// not tried.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "platform/local_time.h"

namespace ctl {

struct RecorderEntry {
  std::string name;
  std::string address;  // "10.0.0.2", or for ONVIF "https://10.0.0.3"
  std::string user;
  std::string password;
  std::uint16_t port = 0;
  std::uint16_t deviceType = 0;
};

struct CheckTiming {
  int reachMs = 5000;
};

// The host and port the entry's first connection goes to (an ONVIF address
// may carry its scheme, and its port then defaults to 80 or 443).
void EntryEndpoint(const RecorderEntry& entry, std::string* host, std::uint16_t* port);

// Runs the steps, printing one line each; 0 when all passed, 1 otherwise.
// library: the device library's Windows-form path (Linkwell.dll).
int CheckRecorder(const RecorderEntry& entry, const std::string& library,
                  platform::CalendarTime now, std::ostream& out, const CheckTiming& timing = {});

}  // namespace ctl
