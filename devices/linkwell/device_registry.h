// The library's state behind the C interface: enabled device types, the
// registered devices with the backend of their login and their searches,
// playback handles, and the registered notification window and callbacks.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/linkwell/linkwell_api.h"
#include "devices/linkwell/recorder_backend.h"
#include "devices/protocol/messages.h"
#include "platform/sync.h"

namespace linkwell {

class DeviceRegistry {
 public:
  // makeBackend gives each login of a device the backend of its type.
  explicit DeviceRegistry(RecorderBackendFactory makeBackend = MakeRecorderBackend);
  ~DeviceRegistry();
  DeviceRegistry(const DeviceRegistry&) = delete;
  DeviceRegistry& operator=(const DeviceRegistry&) = delete;

  bool Init();
  bool DeInit();
  bool InitDeviceType(int type);
  bool DeInitDeviceType(int type);

  long AddDevice(const DeviceAddRecord& record);
  bool Login(long id, LinkwellDeviceInfo* info);
  // LINKWELL_LOGIN_* of the device's last login; -1 for an unknown id.
  // *text (when not null) gets what the code alone cannot tell (which
  // recorder answered instead), or nothing.
  int LastLoginError(long id, std::string* text = nullptr);
  bool Logout(long id);
  bool SetDataCallback(long id, LinkwellDataCallback callback, void* user);

  // Number of files found; -1 when the search failed.
  int FindRecFile(long id, int channel, int recordType, const platform::SYSTEMTIME& from,
                  const platform::SYSTEMTIME& to);
  bool GetRecFileInfo(long id, int channel, int index, RecFileInfo* info);
  bool SearchMonth(long id, int channel, const platform::SYSTEMTIME& month, unsigned int* dayMask);

  long Play(long id, int channel, int index, int startOffset, int endOffset);
  bool StopPlayback(long handle);
  int Percent(long handle);

  bool RegisterWindow(platform::HWND window, unsigned int message,
                      LinkwellConnectionCallback callback);
  bool MessageProcedure(unsigned int message, platform::WPARAM wParam, platform::LPARAM lParam);
  void RegisterRightCallback(LinkwellRightCallback callback, void* user);

 private:
  struct Device {
    long id = 0;
    DeviceAddRecord record{};
    // Serialises login, logout, searches and playback starts of the device.
    platform::Mutex mutex;
    // The session of the current login; null while logged out.
    std::shared_ptr<RecorderBackend> backend GUARDED_BY(mutex);
    int loginError GUARDED_BY(mutex) = 0;     // LINKWELL_LOGIN_* of the last login
    std::string loginText GUARDED_BY(mutex);  // its details, if any
    LastSearch lastSearch GUARDED_BY(mutex);
    // Held while the data callback runs; SetDataCallback waits for it.
    platform::CriticalSection callbackMutex;
    LinkwellDataCallback callback GUARDED_BY(callbackMutex) = nullptr;
    void* user GUARDED_BY(callbackMutex) = nullptr;
  };

  // Who serves a playback handle: gone once its login has ended.
  using Playback = std::weak_ptr<RecorderBackend>;

  std::shared_ptr<Device> Find(long id);
  static void Logout(Device& device);
  long NewHandle(Playback playback);
  Playback PlaybackOf(long handle);
  void NotifyOffline(long id);
  void DeliverRight(long id, int right);
  static void Deliver(Device& device, long handle, const std::uint8_t* data, std::size_t size);
  std::optional<std::vector<protocol::RecordEntry>> Search(Device& device, int channel,
                                                           int recordType,
                                                           const platform::SYSTEMTIME& from,
                                                           const platform::SYSTEMTIME& to)
      REQUIRES(device.mutex);

  const RecorderBackendFactory makeBackend_;
  platform::Mutex mutex_;  // never held during network waits
  bool initialised_ GUARDED_BY(mutex_) = false;
  bool types_[6] GUARDED_BY(mutex_) = {};
  long nextId_ GUARDED_BY(mutex_) = 1;
  long nextHandle_ GUARDED_BY(mutex_) = 1;
  std::map<long, std::shared_ptr<Device>> devices_ GUARDED_BY(mutex_);
  std::map<long, Playback> handles_ GUARDED_BY(mutex_);

  platform::Mutex notifyMutex_;
  platform::HWND window_ GUARDED_BY(notifyMutex_) = 0;
  unsigned int message_ GUARDED_BY(notifyMutex_) = WM_LINKWELL_NOTIFY;
  LinkwellConnectionCallback connectionCallback_ GUARDED_BY(notifyMutex_) = nullptr;
  LinkwellRightCallback rightCallback_ GUARDED_BY(notifyMutex_) = nullptr;
  void* rightUser_ GUARDED_BY(notifyMutex_) = nullptr;
};

}  // namespace linkwell
