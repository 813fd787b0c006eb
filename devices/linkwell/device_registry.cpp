/*
 * Keeps the devices and playbacks behind the C interface and passes requests on to the backend of
 * each login. Ids lead to shared Device objects, while handles lead to weak references to
 * backends, so a handle dies with the login that started it. A device is added under an enabled
 * type, logged in, searched, and only then played, by index into its last search. Where both locks
 * are needed, a device's mutex is taken before mutex_, never after it. Events from backends go the
 * other way, to the data callback, the right callback or the notification window.
 */
#include "devices/linkwell/device_registry.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "devices/protocol/auth.h"
#include "platform/sync.h"
#include "platform/window_messages.h"

namespace linkwell {

namespace {

// Bounds every index into types_, so it must equal that array's length.
constexpr int kDeviceTypes = 6;

// Checks field ranges only: 31 February passes. The fields are unsigned, so the hour, minute and
// second need no lower bound.
bool ValidTime(const platform::SYSTEMTIME& t) {
  return t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 && t.wDay <= 31 && t.wHour <= 23 &&
         t.wMinute <= 59 && t.wSecond <= 59;
}

// The channels' names, cut to the block's fields.
void FillInfo(const std::vector<std::string>& names, LinkwellDeviceInfo* info) {
  // The zeroes also terminate the names copied below and leave unnamed channels empty.
  std::memset(info, 0, sizeof(*info));
  const std::size_t count = std::min<std::size_t>(names.size(), LINKWELL_MAX_CHANNELS);
  info->wChannelCount = static_cast<unsigned short>(count);
  for (std::size_t ch = 0; ch < count; ++ch) {
    // At most 31 of the field's 32 bytes are written: a name of 40 characters keeps its first 31
    // and a final NUL.
    std::memcpy(info->szChannelName[ch], names[ch].data(),
                std::min(names[ch].size(), sizeof(info->szChannelName[ch]) - 1));
  }
}

}  // namespace

DeviceRegistry::DeviceRegistry(RecorderBackendFactory makeBackend)
    : makeBackend_(std::move(makeBackend)) {}

DeviceRegistry::~DeviceRegistry() {
  DeInit();
}

bool DeviceRegistry::Init() {
  if (!protocol::InitCrypto()) return false;
  platform::LockGuard lock(mutex_);
  initialised_ = true;
  return true;
}

// Returns false when not initialised, so the destructor may follow an explicit call. The id and
// handle counters run on, so a later Init does not hand out old numbers again.
bool DeviceRegistry::DeInit() {
  std::map<long, std::shared_ptr<Device>> devices;
  {
    platform::LockGuard lock(mutex_);
    if (!initialised_) return false;
    initialised_ = false;
    for (bool& t : types_) t = false;
    // The map is emptied before any logout, so a login still under way no longer finds its device
    // and gives up its backend. The logouts then run without mutex_.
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

// Stops further additions only; devices already added under the type stay usable.
bool DeviceRegistry::DeInitDeviceType(int type) {
  platform::LockGuard lock(mutex_);
  if (type < 0 || type >= kDeviceTypes || !types_[type]) return false;
  types_[type] = false;
  return true;
}

long DeviceRegistry::AddDevice(const DeviceAddRecord& record) {
  platform::LockGuard lock(mutex_);
  // The range test must come before types_ is indexed.
  if (!initialised_ || record.wDeviceType >= kDeviceTypes || !types_[record.wDeviceType] ||
      FieldText(record.szAddress).empty()) {
    return -1;
  }
  auto device = std::make_shared<Device>();
  device->id = nextId_++;
  device->record = record;
  devices_[device->id] = device;
  return device->id;
}

// The returned pointer keeps the device alive for the caller even if DeInit forgets it meanwhile.
std::shared_ptr<DeviceRegistry::Device> DeviceRegistry::Find(long id) {
  platform::LockGuard lock(mutex_);
  auto it = devices_.find(id);
  return it == devices_.end() ? nullptr : it->second;
}

// The swap hands the backend to just one of several concurrent callers. Kept searches go too, so
// their indexes cannot be played under the next login.
void DeviceRegistry::Logout(Device& device) {
  std::shared_ptr<RecorderBackend> backend;
  {
    platform::LockGuard lock(device.mutex);
    backend.swap(device.backend);
    device.lastSearch.clear();
  }
  // Logged out outside the device lock: a data callback that calls back into
  // the library must not wait for us while we wait for its thread.
  if (backend) backend->Logout();
}

bool DeviceRegistry::Login(long id, LinkwellDeviceInfo* info) {
  auto device = Find(id);
  if (!device || info == nullptr) return false;
  // The old session ends first, so a failed login leaves the device logged out.
  Logout(*device);

  // The device owns the backend, which may hold these events; a strong pointer here would form a
  // cycle that keeps both alive.
  std::weak_ptr<Device> weak = device;
  RecorderEvents events;
  events.right = [this, id](int right) { DeliverRight(id, right); };
  events.lost = [this, id] { NotifyOffline(id); };
  events.data = [weak](long handle, const std::uint8_t* data, std::size_t size) {
    if (auto d = weak.lock()) Deliver(*d, handle, data, size);
  };
  std::shared_ptr<RecorderBackend> backend = makeBackend_(device->record, std::move(events));

  // Backends are logged out outside the device lock: an event on their
  // thread may be waiting for it.
  std::shared_ptr<RecorderBackend> closing;
  bool loggedIn = false;
  {
    platform::LockGuard lock(device->mutex);
    std::vector<std::string> names;
    const bool accepted = backend->Login(&names);
    // Read before the backend is moved away, and for refused logins too, so LastLoginError can
    // explain them.
    device->loginError = backend->LastError();
    device->loginText = backend->LastErrorText();
    // A device that DeInit forgot meanwhile has nobody left to log it out.
    loggedIn = accepted && Find(id) == device;
    if (loggedIn) {
      // A refused login leaves the caller's block untouched.
      FillInfo(names, info);
      // Another login of the device may have got in since our logout.
      closing = std::exchange(device->backend, std::move(backend));
      device->lastSearch.clear();
    } else {
      closing = std::move(backend);
    }
  }
  if (closing) closing->Logout();
  return loggedIn;
}

int DeviceRegistry::LastLoginError(long id, std::string* text) {
  auto device = Find(id);
  if (!device) return -1;
  platform::LockGuard lock(device->mutex);
  if (text) {
    *text = device->loginText;
    // Logged in: the text tells of the last playback instead.
    if (device->loginError == LINKWELL_LOGIN_OK && device->backend) {
      *text = device->backend->PlaybackReport();
    }
  }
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
  // Taking this lock waits out a running callback, so the old user pointer is no longer in use on
  // return.
  platform::LockGuard lock(device->callbackMutex);
  device->callback = callback;
  device->user = callback ? user : nullptr;
  return true;
}

// Uses callbackMutex rather than the device's mutex, so blocks still flow while a search or login
// holds the latter.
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
  // Arguments rejected here leave the channel's previous search in place.
  if (channel < 0 || channel >= LINKWELL_MAX_CHANNELS || recordType < 0 || recordType > 0xFFFF ||
      !ValidTime(from) || !ValidTime(to) || !device.backend) {
    return std::nullopt;
  }
  auto files = device.backend->Search(channel, recordType, from, to);
  // A failed search is passed on as well, so the channel's older files do not remain playable.
  KeepSearch(device.lastSearch, channel, files);
  return files;
}

int DeviceRegistry::FindRecFile(long id, int channel, int recordType,
                                const platform::SYSTEMTIME& from, const platform::SYSTEMTIME& to) {
  auto device = Find(id);
  if (!device) return -1;
  platform::LockGuard lock(device->mutex);
  auto files = Search(*device, channel, recordType, from, to);
  // 0 means nothing was found, -1 that the search failed.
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
  platform::LockGuard lock(device->mutex);
  if (!device->backend) return false;
  // *dayMask is written only on success.
  auto mask = device->backend->SearchMonth(channel, month, device->lastSearch);
  if (mask) *dayMask = *mask;
  return mask.has_value();
}

long DeviceRegistry::NewHandle(Playback playback) {
  platform::LockGuard registry(mutex_);
  const long handle = nextHandle_++;
  // Handles whose login ended without a StopPlayback are swept here, or they would pile up until
  // DeInit.
  for (auto h = handles_.begin(); h != handles_.end();) {
    h = h->second.expired() ? handles_.erase(h) : std::next(h);
  }
  handles_[handle] = std::move(playback);
  return handle;
}

long DeviceRegistry::Play(long id, int channel, int index, int startOffset, int endOffset) {
  auto device = Find(id);
  if (!device) return -1;
  platform::LockGuard lock(device->mutex);
  auto it = device->lastSearch.find(channel);
  if (!device->backend || it == device->lastSearch.end() || index < 0 ||
      static_cast<std::size_t>(index) >= it->second.size()) {
    return -1;
  }
  // Registered before the start because data may arrive, and its callback ask for Percent, before
  // Play returns. A refused start uses up its number: if 5 is refused, the next handle is 6.
  const long handle = NewHandle(device->backend);
  if (!device->backend->Play(channel, index, startOffset, endOffset, handle)) {
    platform::LockGuard registry(mutex_);
    handles_.erase(handle);
    return -1;
  }
  return handle;
}

DeviceRegistry::Playback DeviceRegistry::PlaybackOf(long handle) {
  platform::LockGuard lock(mutex_);
  auto it = handles_.find(handle);
  return it == handles_.end() ? Playback() : it->second;
}

bool DeviceRegistry::StopPlayback(long handle) {
  const Playback playback = PlaybackOf(handle);
  bool known;
  {
    platform::LockGuard lock(mutex_);
    // With two concurrent stops, only the one that erases the entry returns true.
    known = handles_.erase(handle) > 0;
  }
  // Called without mutex_, so other handles can be served while the backend stops this one.
  if (auto backend = playback.lock()) backend->Stop(handle);
  return known;
}

// Gives -1 for an unknown handle and for an ended login alike. The locked pointer keeps the
// backend alive during the call.
int DeviceRegistry::Percent(long handle) {
  const Playback playback = PlaybackOf(handle);
  if (auto backend = playback.lock()) return backend->Percent(handle);
  return -1;
}

bool DeviceRegistry::RegisterWindow(platform::HWND window, unsigned int message,
                                    LinkwellConnectionCallback callback) {
  // A rejected registration leaves the earlier one in force.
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
    // Copied so that the callback runs unlocked and may itself register another.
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

// Only queues the message; the connection callback runs once the message is given to
// MessageProcedure. Without a window the event is dropped.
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
    // Callback and user are read under one lock so they belong to the same registration.
    callback = rightCallback_;
    user = rightUser_;
  }
  if (callback) callback(user, id, right, nullptr);
}

}  // namespace linkwell
