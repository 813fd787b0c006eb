#include "devices/linkwell/device_registry.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "devices/onvif/xml_names.h"
#include "devices/protocol/auth.h"
#include "platform/civil_time.h"
#include "platform/ini_file.h"
#include "platform/program_folder.h"
#include "platform/sync.h"
#include "platform/window_messages.h"

namespace linkwell {

namespace {

constexpr int kDeviceTypes = 6;

std::string Field(const char* s, std::size_t size) {
  return std::string(s, strnlen(s, size));
}

bool ValidTime(const platform::SYSTEMTIME& t) {
  return t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 && t.wDay <= 31 && t.wHour <= 23 &&
         t.wMinute <= 59 && t.wSecond <= 59;
}

// Certificates trusted by fingerprint: OnvifTrust.ini in the program
// folder, one section per recorder address, key Sha256.
std::string TrustedFingerprint(const std::string& address) {
  return platform::ReadProfileString(address, "Sha256", "", platform::OnvifTrustPath());
}

}  // namespace

DeviceRegistry& DeviceRegistry::Instance() {
  static DeviceRegistry registry;
  return registry;
}

DeviceRegistry::~DeviceRegistry() {
  DeInit();
}

bool DeviceRegistry::Init() {
  if (!protocol::InitCrypto()) return false;
  platform::LockGuard lock(mutex_);
  initialised_ = true;
  return true;
}

bool DeviceRegistry::DeInit() {
  std::map<long, std::shared_ptr<Device>> devices;
  {
    platform::LockGuard lock(mutex_);
    if (!initialised_) return false;
    initialised_ = false;
    for (bool& t : types_) t = false;
    devices.swap(devices_);
    handles_.clear();
  }
  for (auto& [id, device] : devices) Logout(*device);
  platform::LockGuard lock(notifyMutex_);
  window_ = 0;
  connectionCallback_ = nullptr;
  rightCallback_ = nullptr;
  rightUser_ = nullptr;
  return true;
}

bool DeviceRegistry::InitDeviceType(int type) {
  platform::LockGuard lock(mutex_);
  if (!initialised_ || type < 0 || type >= kDeviceTypes) return false;
  types_[type] = true;
  return true;
}

bool DeviceRegistry::DeInitDeviceType(int type) {
  platform::LockGuard lock(mutex_);
  if (type < 0 || type >= kDeviceTypes || !types_[type]) return false;
  types_[type] = false;
  return true;
}

long DeviceRegistry::AddDevice(const DeviceAddRecord& record) {
  platform::LockGuard lock(mutex_);
  if (!initialised_ || record.wDeviceType >= kDeviceTypes || !types_[record.wDeviceType] ||
      Field(record.szAddress, sizeof(record.szAddress)).empty()) {
    return -1;
  }
  auto device = std::make_shared<Device>();
  device->id = nextId_++;
  device->record = record;
  devices_[device->id] = device;
  return device->id;
}

std::shared_ptr<DeviceRegistry::Device> DeviceRegistry::Find(long id) {
  platform::LockGuard lock(mutex_);
  auto it = devices_.find(id);
  return it == devices_.end() ? nullptr : it->second;
}

void DeviceRegistry::Logout(Device& device) {
  std::shared_ptr<Connection> connection;
  std::shared_ptr<onvif::Session> session;
  {
    platform::LockGuard lock(device.mutex);
    connection.swap(device.connection);
    session.swap(device.onvif);
    device.lastSearch.clear();
  }
  // Closed outside the device lock: a data callback that calls back into
  // the library must not wait for us while we wait for its thread.
  if (connection) connection->Close();
  if (session) session->Close();
}

bool DeviceRegistry::LoginOnvif(const std::shared_ptr<Device>& device, LinkwellDeviceInfo* info) {
  const long id = device->id;
  const DeviceAddRecord& r = device->record;
  const std::string address = Field(r.szAddress, sizeof(r.szAddress));
  onvif::Endpoint endpoint;
  endpoint.deviceUrl = onvif::DeviceUrl(address, r.wPort);
  endpoint.user = Field(r.szUser, sizeof(r.szUser));
  endpoint.password = Field(r.szPassword, sizeof(r.szPassword));
  endpoint.trustedSha256 = TrustedFingerprint(address);
  std::weak_ptr<Device> weak = device;
  onvif::SessionEvents events;
  events.lost = [this, id] { NotifyOffline(id); };
  events.data = [weak](long handle, const std::uint8_t* data, std::size_t size) {
    if (auto d = weak.lock()) Deliver(*d, handle, data, size);
  };

  std::shared_ptr<onvif::Session> closing;
  bool loggedIn = false;
  {
    platform::LockGuard lock(device->mutex);
    auto session = std::make_shared<onvif::Session>(endpoint, onvifTiming_, std::move(events));
    std::vector<std::string> names;
    loggedIn = session->Login(&names) == onvif::LoginStatus::kOk && Find(id) == device;
    if (loggedIn) {
      std::memset(info, 0, sizeof(*info));
      const std::size_t count = std::min<std::size_t>(names.size(), LINKWELL_MAX_CHANNELS);
      info->wChannelCount = static_cast<unsigned short>(count);
      for (std::size_t ch = 0; ch < count; ++ch) {
        const std::string name = onvif::CutUtf8(names[ch], sizeof(info->szChannelName[ch]) - 1);
        std::memcpy(info->szChannelName[ch], name.data(), name.size());
      }
      closing = std::exchange(device->onvif, std::move(session));
      device->lastSearch.clear();
    } else {
      closing = std::move(session);
    }
  }
  if (closing) closing->Close();
  return loggedIn;
}

bool DeviceRegistry::Login(long id, LinkwellDeviceInfo* info) {
  auto device = Find(id);
  if (!device || info == nullptr) return false;
  Logout(*device);
  if (device->record.wDeviceType == LINKWELL_ONVIF_DEVICE) return LoginOnvif(device, info);

  const DeviceAddRecord& r = device->record;
  std::weak_ptr<Device> weak = device;
  ConnectionEvents events;
  events.right = [this, id](int right) { DeliverRight(id, right); };
  events.lost = [this, id] { NotifyOffline(id); };
  events.data = [weak](long handle, const std::uint8_t* data, std::size_t size) {
    if (auto d = weak.lock()) Deliver(*d, handle, data, size);
  };

  // Connections are closed outside the device lock: a callback on their
  // thread may be waiting for it.
  std::shared_ptr<Connection> closing;
  bool loggedIn = false;
  {
    platform::LockGuard lock(device->mutex);
    auto connection = Connection::Open(Field(r.szAddress, sizeof(r.szAddress)), r.wPort, timing_,
                                       std::move(events));
    if (!connection) {
      device->loginError = LINKWELL_LOGIN_UNREACHABLE;
      return false;
    }
    protocol::LoginResult result;
    // A device that DeInit forgot meanwhile has nobody left to log it out.
    loggedIn =
        connection->Login(r.wDeviceType, Field(r.szUser, sizeof(r.szUser)),
                          Field(r.szPassword, sizeof(r.szPassword)), result, &device->loginError) &&
        Find(id) == device;
    if (loggedIn) {
      std::memset(info, 0, sizeof(*info));
      info->wChannelCount = static_cast<unsigned short>(result.channelNames.size());
      for (std::size_t ch = 0; ch < result.channelNames.size(); ++ch) {
        const std::string& name = result.channelNames[ch];
        std::memcpy(info->szChannelName[ch], name.data(),
                    std::min(name.size(), sizeof(info->szChannelName[ch]) - 1));
      }
      // Another login of the device may have got in since our logout.
      closing = std::exchange(device->connection, std::move(connection));
      device->lastSearch.clear();
    } else {
      closing = std::move(connection);
    }
  }
  if (closing) closing->Close();
  return loggedIn;
}

int DeviceRegistry::LastLoginError(long id) {
  auto device = Find(id);
  if (!device) return -1;
  platform::LockGuard lock(device->mutex);
  return device->loginError;
}

bool DeviceRegistry::Logout(long id) {
  auto device = Find(id);
  if (!device) return false;
  Logout(*device);
  return true;
}

bool DeviceRegistry::SetDataCallback(long id, LinkwellDataCallback callback, void* user) {
  auto device = Find(id);
  if (!device) return false;
  platform::LockGuard lock(device->callbackMutex);
  device->callback = callback;
  device->user = callback ? user : nullptr;
  return true;
}

void DeviceRegistry::Deliver(Device& device, long handle, const std::uint8_t* data,
                             std::size_t size) {
  platform::LockGuard lock(device.callbackMutex);
  if (device.callback) {
    device.callback(handle, data, static_cast<unsigned int>(size), 0, device.user);
  }
}

std::optional<std::vector<protocol::RecordEntry>> DeviceRegistry::Search(
    Device& device, int channel, int recordType, const platform::SYSTEMTIME& from,
    const platform::SYSTEMTIME& to) {
  if (channel < 0 || channel >= LINKWELL_MAX_CHANNELS || recordType < 0 || recordType > 0xFFFF ||
      !ValidTime(from) || !ValidTime(to) || (!device.connection && !device.onvif)) {
    return std::nullopt;
  }
  if (device.onvif) {
    auto files = device.onvif->Search(channel, recordType, from, to);
    if (files) {
      device.lastSearch[channel] = *files;
    } else {
      device.lastSearch.erase(channel);
    }
    return files;
  }
  protocol::SearchRequest request;
  request.channel = static_cast<std::uint16_t>(channel);
  request.recordType = static_cast<std::uint16_t>(recordType);
  request.from = from;
  request.to = to;
  auto result = device.connection->Search(request);
  if (!result) {
    device.lastSearch.erase(channel);
    return std::nullopt;
  }
  for (auto& f : result->files) {
    f.start.wDayOfWeek = static_cast<platform::WORD>(
        platform::DayOfWeek(f.start.wYear, f.start.wMonth, f.start.wDay));
    f.end.wDayOfWeek =
        static_cast<platform::WORD>(platform::DayOfWeek(f.end.wYear, f.end.wMonth, f.end.wDay));
  }
  device.lastSearch[channel] = result->files;
  return result->files;
}

int DeviceRegistry::FindRecFile(long id, int channel, int recordType,
                                const platform::SYSTEMTIME& from, const platform::SYSTEMTIME& to) {
  auto device = Find(id);
  if (!device) return -1;
  platform::LockGuard lock(device->mutex);
  auto files = Search(*device, channel, recordType, from, to);
  return files ? static_cast<int>(files->size()) : -1;
}

bool DeviceRegistry::GetRecFileInfo(long id, int channel, int index, RecFileInfo* info) {
  auto device = Find(id);
  if (!device || info == nullptr) return false;
  platform::LockGuard lock(device->mutex);
  auto it = device->lastSearch.find(channel);
  if (it == device->lastSearch.end() || index < 0 ||
      static_cast<std::size_t>(index) >= it->second.size()) {
    return false;
  }
  const auto& f = it->second[static_cast<std::size_t>(index)];
  std::memset(info, 0, sizeof(*info));
  info->wRecordType = f.recordType;
  info->stStart = f.start;
  info->stEnd = f.end;
  return true;
}

bool DeviceRegistry::SearchMonth(long id, int channel, const platform::SYSTEMTIME& month,
                                 unsigned int* dayMask) {
  auto device = Find(id);
  if (!device || dayMask == nullptr || month.wMonth < 1 || month.wMonth > 12) return false;
  const std::int64_t first = platform::DaysFromCivil(month.wYear, month.wMonth, 1);
  const std::int64_t next = month.wMonth == 12
                                ? platform::DaysFromCivil(month.wYear + 1, 1, 1)
                                : platform::DaysFromCivil(month.wYear, month.wMonth + 1, 1);
  const auto from = platform::CivilFromSeconds(first * 86400);
  const auto to = platform::CivilFromSeconds(next * 86400 - 1);
  platform::LockGuard lock(device->mutex);
  if (device->onvif) {
    auto mask = device->onvif->SearchMonth(channel, month.wYear, month.wMonth);
    if (mask) *dayMask = *mask;
    return mask.has_value();
  }
  auto files = Search(*device, channel, LINKWELL_ALL_RECORD_TYPES, from, to);
  if (!files) return false;
  unsigned int mask = 0;
  for (const auto& f : *files) {
    const std::int64_t a = std::max(first, platform::CivilSeconds(f.start) / 86400);
    const std::int64_t b = std::min(next - 1, platform::CivilSeconds(f.end) / 86400);
    for (std::int64_t d = a; d <= b; ++d) mask |= 1u << (d - first);
  }
  *dayMask = mask;
  return true;
}

long DeviceRegistry::NewHandle(Playback playback) {
  platform::LockGuard registry(mutex_);
  const long handle = nextHandle_++;
  for (auto h = handles_.begin(); h != handles_.end();) {
    h = h->second.connection.expired() && h->second.onvif.expired() ? handles_.erase(h)
                                                                    : std::next(h);
  }
  handles_[handle] = std::move(playback);
  return handle;
}

long DeviceRegistry::Play(long id, int channel, int index, int startOffset, int endOffset) {
  auto device = Find(id);
  if (!device) return -1;
  platform::LockGuard lock(device->mutex);
  auto it = device->lastSearch.find(channel);
  if ((!device->connection && !device->onvif) || it == device->lastSearch.end() || index < 0 ||
      static_cast<std::size_t>(index) >= it->second.size()) {
    return -1;
  }
  const long handle = NewHandle({device->connection, device->onvif});
  bool started;
  if (device->onvif) {
    started = device->onvif->Play(channel, index, startOffset, endOffset, handle);
  } else {
    protocol::PlayRequest request;
    request.channel = static_cast<std::uint16_t>(channel);
    request.index = static_cast<std::uint32_t>(index);
    request.startOffset = startOffset;
    request.endOffset = endOffset;
    started = device->connection->Play(request, handle);
  }
  if (!started) {
    platform::LockGuard registry(mutex_);
    handles_.erase(handle);
    return -1;
  }
  return handle;
}

DeviceRegistry::Playback DeviceRegistry::PlaybackOf(long handle) {
  platform::LockGuard lock(mutex_);
  auto it = handles_.find(handle);
  return it == handles_.end() ? Playback{} : it->second;
}

bool DeviceRegistry::StopPlayback(long handle) {
  const Playback playback = PlaybackOf(handle);
  bool known;
  {
    platform::LockGuard lock(mutex_);
    known = handles_.erase(handle) > 0;
  }
  if (auto connection = playback.connection.lock()) connection->Stop(handle);
  if (auto session = playback.onvif.lock()) session->Stop(handle);
  return known;
}

int DeviceRegistry::Percent(long handle) {
  const Playback playback = PlaybackOf(handle);
  if (auto connection = playback.connection.lock()) return connection->Percent(handle);
  if (auto session = playback.onvif.lock()) return session->Percent(handle);
  return -1;
}

bool DeviceRegistry::RegisterWindow(platform::HWND window, unsigned int message,
                                    LinkwellConnectionCallback callback) {
  if (window == 0 || callback == nullptr) return false;
  platform::LockGuard lock(notifyMutex_);
  window_ = window;
  message_ = message;
  connectionCallback_ = callback;
  return true;
}

bool DeviceRegistry::MessageProcedure(unsigned int message, platform::WPARAM wParam,
                                      platform::LPARAM lParam) {
  LinkwellConnectionCallback callback;
  {
    platform::LockGuard lock(notifyMutex_);
    if (message != message_ || connectionCallback_ == nullptr) return false;
    callback = connectionCallback_;
  }
  callback(nullptr, static_cast<long>(wParam), static_cast<int>(lParam));
  return true;
}

void DeviceRegistry::RegisterRightCallback(LinkwellRightCallback callback, void* user) {
  platform::LockGuard lock(notifyMutex_);
  rightCallback_ = callback;
  rightUser_ = user;
}

void DeviceRegistry::NotifyOffline(long id) {
  platform::LockGuard lock(notifyMutex_);
  if (window_ != 0) {
    platform::PostMessage(window_, message_, static_cast<platform::WPARAM>(id), 0);
  }
}

void DeviceRegistry::DeliverRight(long id, int right) {
  LinkwellRightCallback callback;
  void* user;
  {
    platform::LockGuard lock(notifyMutex_);
    callback = rightCallback_;
    user = rightUser_;
  }
  if (callback) callback(user, id, right, nullptr);
}

}  // namespace linkwell
