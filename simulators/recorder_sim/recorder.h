// A simulated recorder: listens on one TCP port and serves the recorder
// protocol (login, device information, backup right, record-file search,
// paced playback) with faults that tests switch at run time. It serves at
// most 32 connections at once and 8 playbacks per connection; a playback
// beyond that, or beyond the playbacks its user may have at once, is
// refused.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/protocol/auth.h"
#include "devices/protocol/recorder_identity.h"
#include "simulators/recorder_sim/content.h"

namespace recorder_sim {

struct Faults {
  bool refuseLogin = false;
  // Each counts the data bytes of one playback.
  std::optional<std::uint64_t> stallAfterBytes;           // no more data; the connection stays up
  std::optional<std::uint64_t> dropAfterBytes;            // the connection is closed
  std::optional<std::uint64_t> negativeStatusAfterBytes;  // status -1, no more data
  bool refusePlayback = false;                            // negative handle
  // The total size a playback claims; it still sends its range and then
  // reports it complete.
  std::optional<std::uint64_t> claimedTotalBytes;
  // A PCDVR login gets no right at all, so the client's wait for it times out.
  bool withholdRight = false;
};

struct ChannelConfig {
  std::string name;  // may be empty
  std::vector<RecordFile> files;
};

constexpr std::uint16_t kPcDvrDevice = 0;

// The verifier of a password at the cheapest cost, its salt derived from
// user and password: for configurations made in code by tests and
// benchmarks, never for one stored in a file.
protocol::Verifier CheapVerifier(const std::string& user, const std::string& password);
// The password of the default configuration's user.
constexpr const char* kDefaultPassword = "admin";

struct RecorderConfig {
  std::string name;  // for messages only
  std::string address = "127.0.0.1";
  std::uint16_t port = 0;  // 0 = ephemeral
  std::uint16_t deviceType = 1;
  std::string user = "admin";
  // What the recorder keeps of the user's password (default admin).
  protocol::Verifier verifier = CheapVerifier("admin", kDefaultPassword);
  // The secret of the recorder's key and of its stand-in verifiers; by
  // default derived from the name and the verifier, so that it stays the
  // same across restarts of the same configuration.
  std::optional<protocol::RecorderSecret> secret;
  std::vector<ChannelConfig> channels;  // at most 64
  // Backup right sent after the login of a PCDVR device (type 0).
  int right = 1;
  // Pace of each playback by itself, as a recorder limits each playback
  // connection; 0 = as fast as the connection takes it.
  std::uint64_t rateBytesPerSecond = 0;
  // Playbacks the user may have at once over all its connections; 0 = no
  // limit but the one per connection.
  int maxPlaybacks = 0;
  Faults faults;
};

// The secret a configuration without one of its own uses: a keyed hash of
// the name under the verifier, as secret as the verifier itself.
protocol::RecorderSecret RecorderSecretOf(const RecorderConfig& config);

class Recorder {
 public:
  explicit Recorder(RecorderConfig config);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Starts listening; false when the address or port cannot be bound.
  bool Start();
  // Closes the listener and every connection.
  void Stop();
  // The port listened on (the ephemeral one once started).
  std::uint16_t Port() const;

  // Offline closes the listener and every connection; online listens on the
  // same port again.
  bool SetOnline(bool online);
  bool Online() const;

  void SetFaults(const Faults& faults);
  Faults GetFaults() const;
  void SetRight(int right);
  void SetRate(std::uint64_t bytesPerSecond);
  void SetMaxPlaybacks(int playbacks);
  void SetChannelName(int channel, const std::string& name);
  void AddRecordFile(int channel, const RecordFile& file);
  RecorderConfig Config() const;
  // The public key the recorder shows in every login.
  protocol::RecorderKey Key() const;

  int ActiveConnections() const;
  int SuccessfulLogins() const;
  std::uint64_t DataBytesSent() const;
  // Playbacks running now, the most that ran at once, those refused for
  // the user's limit, and those started since the recorder was made.
  int ActivePlaybacks() const;
  int PeakPlaybacks() const;
  int RefusedPlaybacks() const;
  int StartedPlaybacks() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace recorder_sim
