// One logged-in ONVIF recorder as the device library sees it: channels are
// its recordings, searches turn data ranges and events into record files in
// local time, a keep-alive notices when the recorder is gone, and replays
// run as their own streams.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devices/onvif/replay.h"
#include "devices/onvif/service_client.h"
#include "devices/protocol/messages.h"
#include "platform/sync.h"
#include "platform/win_types.h"

namespace onvif {

// Record-file types as the plan reads them: a continuous range is a
// "Manual" file, motion and alarm intervals are files of their own.
constexpr std::uint16_t kContinuousFile = 0;
constexpr std::uint16_t kAlarmFile = 2;
constexpr std::uint16_t kMotionFile = 3;
constexpr int kAllFiles = 255;

struct SessionTiming {
  int connectTimeoutMs = 5000;
  int requestTimeoutMs = 10000;
  int keepAliveMs = 10000;
  ReplayTiming replay;
};

struct SessionEvents {
  std::function<void()> lost;  // the recorder stopped answering after the login
  std::function<void(long handle, const std::uint8_t* data, std::size_t size)> data;
};

struct Endpoint {
  std::string deviceUrl;
  std::string user;
  std::string password;
  std::string trustedSha256;
};

// "host" or "http(s)://host" and a port (0: the scheme's own) to the URL of
// the device service.
std::string DeviceUrl(const std::string& address, std::uint16_t port);

class Session {
 public:
  Session(Endpoint endpoint, SessionTiming timing, SessionEvents events);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Logs in and starts the keep-alive; channel names are the recordings'
  // sources (their names, else their ids), in source order.
  LoginStatus Login(std::vector<std::string>* channelNames);
  // After a failed Login: the request it failed at and what came back.
  const std::string& LoginDetail() const { return services_.LoginDetail(); }

  // Record files of a channel overlapping [from, to] (local times, `to`
  // included), of one file type or kAllFiles; kept for Play.
  std::optional<std::vector<protocol::RecordEntry>> Search(int channel, int recordType,
                                                           const platform::SYSTEMTIME& from,
                                                           const platform::SYSTEMTIME& to);
  // Days (local) of the month holding data: bit d-1 for day d.
  std::optional<unsigned int> SearchMonth(int channel, int year, int month);

  // Starts replaying seconds [startOffset, endOffset] of a file of the last
  // search, the last second to its end (at least one second, never past the
  // file); false when there is no such file or the offsets run backwards.
  bool Play(int channel, int index, int startOffset, int endOffset, long handle);
  // Once this returns no data of the replay is delivered (unless called
  // from its data callback).
  void Stop(long handle) EXCLUDES(replaysMutex_);
  int Percent(long handle);
  // How the last replay that Stop ended went, when it failed or lost
  // packets ("…, 3 RTP packets lost"); empty otherwise.
  std::string PlaybackReport() const EXCLUDES(replaysMutex_);
  // Stops the keep-alive and every replay, without the lost event.
  void Close();

 private:
  void KeepAlive() EXCLUDES(aliveMutex_);

  Endpoint endpoint_;
  SessionTiming timing_;
  SessionEvents events_;
  ServiceClient services_;
  std::vector<Recording> recordings_;
  std::map<int, std::vector<Interval>> lastSearch_;

  mutable platform::Mutex replaysMutex_;
  std::map<long, std::shared_ptr<Replay>> replays_ GUARDED_BY(replaysMutex_);
  std::string playbackReport_ GUARDED_BY(replaysMutex_);

  platform::Mutex aliveMutex_;
  platform::ConditionVariable aliveCv_;
  bool closing_ GUARDED_BY(aliveMutex_) = false;
  std::thread alive_;
};

}  // namespace onvif
