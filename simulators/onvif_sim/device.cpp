/*
 * Ties the HTTP services and the RTSP replay server of one recorder to a shared configuration,
 * counters and an online switch. An HTTP request goes through State::Serve, which copies the
 * configuration, checks the digest if asked to, and lets Services produce the answer; the replay
 * server reaches the same State as its ReplayHost. Setters change the configuration under one
 * mutex and take effect at the next Snapshot, while a second mutex orders starting and stopping.
 * Start must succeed before SetOnline can bring the device back on its ports, because it records
 * them.
 */
#include "simulators/onvif_sim/device.h"

#include <atomic>

#include "platform/sync.h"
#include "simulators/onvif_sim/http_digest.h"
#include "simulators/onvif_sim/http_server.h"
#include "simulators/onvif_sim/replay_server.h"
#include "simulators/onvif_sim/services.h"
#include "simulators/onvif_sim/utc_time.h"

namespace onvif_sim {

// Members are built in declaration order, so tokens and searches exist before services is handed
// them, and the servers come after what their callbacks use.
struct Device::State final : ReplayHost {
  explicit State(DeviceConfig c)
      : config(std::move(c)),
        services(tokens, searches),
        http([this](const HttpRequest& r) { return Serve(r); }),
        replay(*this) {}

  mutable platform::Mutex mutex;
  DeviceConfig config GUARDED_BY(mutex);
  TokenChecker tokens;
  DigestChecker digests;
  SearchSessions searches;
  Services services;
  HttpServer http;
  ReplayServer replay;
  platform::Mutex lifeMutex;  // serialises Start, Stop and SetOnline
  bool online GUARDED_BY(lifeMutex) = false;
  // The ports really bound, which differ from the configured ones when those are 0. They outlast
  // going offline, so the device can return to the same addresses. Being atomic, they can be read
  // by Serve without lifeMutex.
  std::atomic<std::uint16_t> boundPort{0};
  std::atomic<std::uint16_t> boundRtspPort{0};
  std::atomic<int> authenticated{0};
  std::atomic<int> replays{0};
  std::atomic<int> drops{0};

  // Returns a copy, so a request works on one consistent configuration and holds no lock while it
  // is served, even if a fault or the clock changes meanwhile.
  DeviceConfig Snapshot() const override EXCLUDES(mutex) {
    platform::LockGuard lock(mutex);
    return config;
  }
  void CountReplay() override { ++replays; }
  void CountDrop() override { ++drops; }

  HttpResponse Serve(const HttpRequest& request) {
    if (request.method != "POST") return {405, "text/plain", "POST SOAP requests here\n", {}};
    ServiceContext context;
    context.config = Snapshot();
    // Only the services see the shifted clock; both digest calls below take the host's time, so a
    // clock offset does not disturb them.
    context.deviceNow = Now() + context.config.clockOffset;
    // Addresses as the client reached us, so they work behind any name.
    const auto host = request.headers.find("host");
    const std::string hostName =
        host != request.headers.end() ? HostOnly(host->second) : context.config.address;
    context.httpBase = "http://" + Join(hostName, boundPort);
    context.rtspBase = "rtsp://" + Join(hostName, boundRtspPort);
    // Stays false when HTTP digest is off.
    bool digestOk = false;
    if (context.config.httpDigest) {
      const auto header = request.headers.find("authorization");
      digestOk = header != request.headers.end() &&
                 digests.Verify(header->second, request.method, request.path, context.config.user,
                                context.config.password, Now());
    }
    auto outcome = services.Handle(request.body, context, digestOk);
    if (outcome.authenticated) ++authenticated;
    // Without a good digest only what needs no login succeeds; anything
    // else, malformed bodies included (clients probe with empty ones), is
    // challenged.
    if (context.config.httpDigest && !digestOk && outcome.response.status != 200) {
      outcome.response.status = 401;
      outcome.response.wwwAuthenticate = digests.Challenge(Now());
    }
    return outcome.response;
  }

  // Drops the port but keeps the brackets of an IPv6 address: "cam:8080" gives "cam" and
  // "[::1]:8080" gives "[::1]".
  static std::string HostOnly(const std::string& host) {
    if (!host.empty() && host.front() == '[') return host.substr(0, host.find(']') + 1);
    return host.substr(0, host.find(':'));
  }
  // Brackets a bare IPv6 address, so "::1" and 80 give "[::1]:80", and leaves one already
  // bracketed. Looking for the colon first keeps front() from being called on an empty host.
  static std::string Join(const std::string& host, std::uint16_t port) {
    const bool v6 = host.find(':') != std::string::npos && host.front() != '[';
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
  }
};

Device::Device(DeviceConfig config) : state_(std::make_shared<State>(std::move(config))) {}

Device::~Device() {
  Stop();
}

bool Device::Start() {
  // Taken before lifeMutex, so this thread does not hold both mutexes at once.
  const auto config = state_->Snapshot();
  platform::LockGuard lock(state_->lifeMutex);
  if (!state_->replay.Start(config.address, config.rtspPort)) return false;
  // If HTTP cannot start, the replay server is stopped again, so a failed Start leaves neither
  // running.
  if (!state_->http.Start(config.address, config.port)) {
    state_->replay.Stop();
    return false;
  }
  state_->boundPort = state_->http.Port();
  state_->boundRtspPort = state_->replay.Port();
  state_->online = true;
  return true;
}

void Device::Stop() {
  platform::LockGuard lock(state_->lifeMutex);
  state_->http.Stop();
  state_->replay.Stop();
  state_->online = false;
}

bool Device::SetOnline(bool online) {
  const auto config = state_->Snapshot();
  platform::LockGuard lock(state_->lifeMutex);
  // Asking for the present state succeeds without touching the servers, so open connections
  // survive a repeated "online 1".
  if (online == state_->online) return true;
  if (!online) {
    state_->http.Stop();
    state_->replay.Stop();
    state_->online = false;
    return true;
  }
  // Uses the recorded ports, not the configured ones, where a 0 would pick new ones. On failure
  // online stays false, so a later call tries again.
  if (!state_->replay.Start(config.address, state_->boundRtspPort)) return false;
  if (!state_->http.Start(config.address, state_->boundPort)) {
    state_->replay.Stop();
    return false;
  }
  state_->online = true;
  return true;
}

bool Device::Online() const {
  platform::LockGuard lock(state_->lifeMutex);
  return state_->online;
}

std::uint16_t Device::Port() const {
  return state_->boundPort;
}

std::uint16_t Device::RtspPort() const {
  return state_->boundRtspPort;
}

// Replaces the whole set; to change one fault, start from GetFaults.
void Device::SetFaults(const Faults& faults) {
  platform::LockGuard lock(state_->mutex);
  state_->config.faults = faults;
}

Faults Device::GetFaults() const {
  platform::LockGuard lock(state_->mutex);
  return state_->config.faults;
}

void Device::SetClockOffset(std::int64_t seconds) {
  platform::LockGuard lock(state_->mutex);
  state_->config.clockOffset = seconds;
}

DeviceConfig Device::Config() const {
  return state_->Snapshot();
}
int Device::AuthenticatedRequests() const {
  return state_->authenticated;
}
int Device::ReplaysStarted() const {
  return state_->replays;
}
int Device::ReplaysDropped() const {
  return state_->drops;
}

}  // namespace onvif_sim
