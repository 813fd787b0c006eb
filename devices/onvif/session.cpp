#include "devices/onvif/session.h"

#include <algorithm>

#include "platform/local_time.h"

namespace onvif {
namespace {

SoapSettings SettingsOf(const Endpoint& endpoint, const SessionTiming& timing) {
  SoapSettings s;
  s.user = endpoint.user;
  s.password = endpoint.password;
  s.trustedSha256 = endpoint.trustedSha256;
  s.connectTimeoutMs = timing.connectTimeoutMs;
  s.timeoutMs = timing.requestTimeoutMs;
  return s;
}

// Cuts each interval to [from, to) and drops what lies outside or only touches the edge: [5,20)
// cut to [10,15) gives [10,15).
std::vector<Interval> Clip(const std::vector<Interval>& v, std::int64_t from, std::int64_t to) {
  std::vector<Interval> out;
  for (const Interval& i : v) {
    const Interval c{std::max(i.start, from), std::min(i.end, to)};
    if (c.start < c.end) out.push_back(c);
  }
  return out;
}

}  // namespace

std::string DeviceUrl(const std::string& address, std::uint16_t port) {
  std::string scheme = "http";
  std::string host = address;
  if (host.rfind("https://", 0) == 0) {
    scheme = "https";
    host.erase(0, 8);
  } else if (host.rfind("http://", 0) == 0) {
    host.erase(0, 7);
  } else if (port == 443) {
    scheme = "https";
  }
  while (!host.empty() && host.back() == '/') host.pop_back();
  // A colon is taken as the mark of an IPv6 address, which needs brackets in a URL: "fe80::1"
  // becomes "[fe80::1]". The address must therefore not carry a port of its own.
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  std::string url = scheme + "://" + host;
  if (port != 0) url += ":" + std::to_string(port);
  return url + "/onvif/device_service";
}

// services_ is built from the members, not from the moved-from parameter, so endpoint_ and timing_
// must stay declared before it.
Session::Session(Endpoint endpoint, SessionTiming timing, SessionEvents events)
    : endpoint_(std::move(endpoint)),
      timing_(timing),
      events_(std::move(events)),
      services_(endpoint_.deviceUrl, SettingsOf(endpoint_, timing_)) {}

// The keep-alive thread uses this object, and destroying a std::thread that is still joinable
// would terminate the process.
Session::~Session() {
  Close();
}

// On failure nothing is stored, no thread starts and `channelNames` keeps its content. The index
// in recordings_ is the channel number in all later calls.
LoginStatus Session::Login(std::vector<std::string>* channelNames) {
  std::vector<Recording> recordings;
  const LoginStatus status = services_.Login(&recordings);
  if (status != LoginStatus::kOk) return status;
  recordings_ = std::move(recordings);
  channelNames->clear();
  for (const Recording& r : recordings_) {
    // A source without a name is known by its id, or the recording's token.
    channelNames->push_back(!r.sourceName.empty() ? r.sourceName
                            : !r.sourceId.empty() ? r.sourceId
                                                  : r.token);
  }
  // Started last, when the login has succeeded. A second successful Login on the same session is
  // not allowed for: assigning to a running std::thread terminates the process.
  alive_ = std::thread([this] { KeepAlive(); });
  return status;
}

void Session::KeepAlive() {
  platform::UniqueLock lock(aliveMutex_);
  while (!closing_) {
    // Waits a full interval before the first check, since the login has just proved the recorder
    // alive. Close wakes it early through closing_.
    if (aliveCv_.WaitFor(lock, std::chrono::milliseconds(timing_.keepAliveMs),
                         [this]() REQUIRES(aliveMutex_) { return closing_; })) {
      return;
    }
    // The lock is released during the network call so that Close can set closing_ meanwhile; its
    // join still waits for the call to end.
    lock.Unlock();
    const bool alive = services_.KeepAlive();
    lock.Lock();
    // closing_ is read again because Close may have run during the call, and a failure then is no
    // loss. One failed call is enough, and the thread ends after reporting it.
    if (!alive && !closing_) {
      // The callback may call Close, which takes this same mutex.
      lock.Unlock();
      if (events_.lost) events_.lost();
      return;
    }
  }
}

// nullopt stands for a bad channel, a bad span or a failed request and leaves the previous search
// in place for Play. An empty list is a valid result and replaces it.
std::optional<std::vector<protocol::RecordEntry>> Session::Search(int channel, int recordType,
                                                                  const platform::SYSTEMTIME& from,
                                                                  const platform::SYSTEMTIME& to) {
  if (channel < 0 || static_cast<std::size_t>(channel) >= recordings_.size()) return std::nullopt;
  const bool continuous = recordType == kAllFiles || recordType == kContinuousFile;
  const bool motion = recordType == kAllFiles || recordType == kMotionFile;
  const bool alarm = recordType == kAllFiles || recordType == kAlarmFile;
  if (!continuous && !motion && !alarm) {
    // Old spans must go, or Play would accept an index into files this search did not return.
    lastSearch_[channel].clear();
    return std::vector<protocol::RecordEntry>{};
  }
  const std::int64_t start = platform::SystemTimeToTime(from);
  const std::int64_t last = platform::SystemTimeToTime(to);
  if (start < 0 || last < start) return std::nullopt;
  // `to` names the last second included, while intervals are half-open: a search up to 23:59:59
  // ends at the next midnight.
  const std::int64_t end = last + 1;
  const std::string& token = recordings_[static_cast<std::size_t>(channel)].token;

  struct Found {
    std::uint16_t type;
    Interval when;
  };
  std::vector<Found> found;
  auto ranges = services_.DataRanges(token);
  if (!ranges) return std::nullopt;
  ranges = Clip(*ranges, start, end);
  // Motion and alarm events are asked for even where no data range exists; a purely continuous
  // search without ranges has nothing to refine.
  if (!ranges->empty() || motion || alarm) {
    // The events also tell where recording stopped and started again inside
    // the track's data range.
    auto events = services_.FindEvents(token, start, end);
    // A continuous search can do without the events and falls back to the plain data ranges;
    // motion and alarm files have no other source.
    if (!events && (motion || alarm)) return std::nullopt;
    if (events && events->sawRecordingHistory) ranges = Clip(events->recorded, start, end);
    if (continuous) {
      for (const Interval& i : *ranges) found.push_back({kContinuousFile, i});
    }
    if (events && motion) {
      for (const Interval& i : events->motion) found.push_back({kMotionFile, i});
    }
    if (events && alarm) {
      for (const Interval& i : events->alarm) found.push_back({kAlarmFile, i});
    }
  }
  // Stable, so files starting in the same second stay in the order continuous, motion, alarm.
  std::stable_sort(found.begin(), found.end(),
                   [](const Found& a, const Found& b) { return a.when.start < b.when.start; });

  // Both lists grow in step: the index of an entry is also the index of its span, which Play
  // relies on. The span keeps its exclusive end even where the entry's end is cut to `to`.
  std::vector<protocol::RecordEntry> entries;
  std::vector<Interval> spans;
  for (const Found& f : found) {
    protocol::RecordEntry e;
    e.recordType = f.type;
    e.start = platform::TimeToSystemTime(f.when.start);
    // A span that runs on past `to` ends there, `to` included.
    e.end = platform::TimeToSystemTime(std::min(f.when.end, last));
    entries.push_back(e);
    spans.push_back(f.when);
  }
  lastSearch_[channel] = std::move(spans);
  return entries;
}

std::optional<unsigned int> Session::SearchMonth(int channel, int year, int month) {
  if (channel < 0 || static_cast<std::size_t>(channel) >= recordings_.size()) return std::nullopt;
  auto ranges = services_.DataRanges(recordings_[static_cast<std::size_t>(channel)].token);
  if (!ranges) return std::nullopt;
  unsigned int mask = 0;
  for (int day = 1; day <= 31; ++day) {
    platform::SYSTEMTIME t{};
    t.wYear = static_cast<platform::WORD>(year);
    t.wMonth = static_cast<platform::WORD>(month);
    t.wDay = static_cast<platform::WORD>(day);
    const std::int64_t dayStart = platform::SystemTimeToTime(t);
    // Relies on the conversion rolling over: day 31 of a 30-day month comes back as day 1 of the
    // next.
    if (platform::TimeToSystemTime(dayStart).wMonth != month) break;  // past the month's end
    // Taking the next local midnight instead of adding 86400 seconds keeps days of 23 or 25 hours
    // right when the clocks change.
    t.wDay = static_cast<platform::WORD>(day + 1);
    const std::int64_t dayEnd = platform::SystemTimeToTime(t);
    for (const Interval& r : *ranges) {
      // Any overlap marks the day, while a range ending exactly at midnight does not mark the day
      // that starts there. Day 3 sets bit 2, which is 4.
      if (r.start < dayEnd && r.end > dayStart) mask |= 1u << (day - 1);
    }
  }
  return mask;
}

bool Session::Play(int channel, int index, int startOffset, int endOffset, long handle) {
  auto it = lastSearch_.find(channel);
  if (it == lastSearch_.end() || index < 0 ||
      static_cast<std::size_t>(index) >= it->second.size() || startOffset < 0 ||
      endOffset < startOffset) {
    return false;
  }
  const Interval file = it->second[static_cast<std::size_t>(index)];
  auto uri = services_.ReplayUri(recordings_[static_cast<std::size_t>(channel)].token);
  if (!uri) return false;
  ReplayRequest request;
  request.uri = *uri;
  request.deviceUrl = endpoint_.deviceUrl;
  request.user = endpoint_.user;
  request.password = endpoint_.password;
  request.from = file.start + startOffset;
  // The offsets count whole seconds, the last one included: a piece that
  // ends at 10:59:59 holds that second up to 11:00:00, where the next one
  // starts. Never past the file, which ends where its recording does.
  request.to = std::max(request.from + 1, std::min(file.start + endOffset + 1, file.end));
  auto data = events_.data;
  auto replay = Replay::Start(request, timing_.replay,
                              [data, handle](const std::uint8_t* bytes, std::size_t n) {
                                if (data) data(handle, bytes, n);
                              });
  platform::LockGuard lock(replaysMutex_);
  replays_[handle] = std::move(replay);
  return true;
}

void Session::Stop(long handle) {
  std::shared_ptr<Replay> replay;
  {
    platform::LockGuard lock(replaysMutex_);
    auto it = replays_.find(handle);
    if (it == replays_.end()) return;
    replay = std::move(it->second);
    replays_.erase(it);
  }
  replay->Stop();
  const auto result = replay->Result();
  std::string report;
  if (result && result->outcome != ReplayOutcome::kStopped &&
      (!result->Ok() || result->lostPackets > 0)) {
    report = result->Describe();
  }
  platform::LockGuard lock(replaysMutex_);
  playbackReport_ = std::move(report);
}

std::string Session::PlaybackReport() const {
  platform::LockGuard lock(replaysMutex_);
  return playbackReport_;
}

// Gives -1 for a handle that is unknown or already stopped.
int Session::Percent(long handle) {
  platform::LockGuard lock(replaysMutex_);
  auto it = replays_.find(handle);
  return it == replays_.end() ? -1 : it->second->Percent();
}

void Session::Close() {
  {
    // Setting the flag under the mutex keeps the wake-up from slipping in between the thread's
    // check and its wait.
    platform::LockGuard lock(aliveMutex_);
    closing_ = true;
  }
  aliveCv_.NotifyAll();
  if (alive_.joinable()) {
    // True when the lost callback calls Close: a thread cannot join itself, so it is let go and
    // ends on its own.
    if (alive_.get_id() == std::this_thread::get_id()) {
      alive_.detach();
    } else {
      alive_.join();
    }
  }
  // Emptied under the lock and stopped outside it, as in Stop. A second Close, such as the
  // destructor's, finds no thread to join and no replays.
  std::map<long, std::shared_ptr<Replay>> replays;
  {
    platform::LockGuard lock(replaysMutex_);
    replays.swap(replays_);
  }
  for (auto& [handle, replay] : replays) replay->Stop();
}

}  // namespace onvif
