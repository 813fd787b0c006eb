// Test support: onvif-sim run as a process on a configuration written to a
// fresh temporary folder, stopped with SIGTERM when the object goes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/test_folder.h"

namespace onvif_sim::testing {

class SimProcess {
 public:
  SimProcess() = default;
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // Writes the configuration ("@FOLDER@" replaced by the temporary folder),
  // starts the program and waits for every recorder's listening line.
  bool Start(const std::string& configText);
  // SIGTERM, then the exit status (-1 when it did not exit normally).
  int Stop();

  // Empty once stopped.
  std::string Folder() const { return folder_ ? folder_->Path() : std::string(); }
  std::uint16_t Port(std::size_t recorder = 0) const { return ports_.at(recorder); }
  std::uint16_t RtspPort(std::size_t recorder = 0) const { return rtspPorts_.at(recorder); }
  // Sends one line to the control socket at path; the reply line, or empty.
  static std::string Control(const std::string& path, const std::string& command);

 private:
  pid_t pid_ = -1;
  std::optional<platform::testing::TestFolder> folder_;
  std::vector<std::uint16_t> ports_;
  std::vector<std::uint16_t> rtspPorts_;
};

struct SoapResponse {
  int status = 0;  // 0 when there was no HTTP answer
  std::string body;
};

// Posts a SOAP 1.2 request whose body is bodyXml; with a user it carries a
// UsernameToken PasswordDigest created createdShift seconds off the host
// clock.
SoapResponse PostSoap(std::uint16_t port, const std::string& path, const std::string& bodyXml,
                      const std::string& user = "", const std::string& password = "",
                      std::int64_t createdShift = 0);

}  // namespace onvif_sim::testing
