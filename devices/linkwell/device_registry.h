// The library's state behind the C interface: enabled device types, the
// registered devices with their connections and searches, playback handles,
// and the registered notification window and callbacks.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "devices/linkwell/connection.h"
#include "devices/linkwell/linkwell_api.h"
#include "devices/protocol/messages.h"

namespace linkwell {

class DeviceRegistry {
 public:
  static DeviceRegistry& Instance();
  ~DeviceRegistry();

  bool Init();
  bool DeInit();
  bool InitDeviceType(int type);
  bool DeInitDeviceType(int type);

  long AddDevice(const DeviceAddRecord& record);
  bool Login(long id, LinkwellDeviceInfo* info);
  // LINKWELL_LOGIN_* of the device's last login; -1 for an unknown id.
  int LastLoginError(long id);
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
    std::mutex mutex;
    std::shared_ptr<Connection> connection;
    int loginError = 0;  // LINKWELL_LOGIN_* of the last login
    std::map<int, std::vector<protocol::RecordEntry>> lastSearch;
    // Held while the data callback runs; SetDataCallback waits for it.
    std::recursive_mutex callbackMutex;
    LinkwellDataCallback callback = nullptr;
    void* user = nullptr;
  };

  std::shared_ptr<Device> Find(long id);
  static void Logout(Device& device);
  std::shared_ptr<Connection> ConnectionOf(long handle);
  void NotifyOffline(long id);
  void DeliverRight(long id, int right);
  static void Deliver(Device& device, long handle, const std::uint8_t* data, std::size_t size);
  std::optional<std::vector<protocol::RecordEntry>> Search(Device& device, int channel,
                                                           int recordType,
                                                           const platform::SYSTEMTIME& from,
                                                           const platform::SYSTEMTIME& to);

  Timing timing_;
  std::mutex mutex_;  // everything below; never held during network waits
  bool initialised_ = false;
  bool types_[5] = {};
  long nextId_ = 1;
  long nextHandle_ = 1;
  std::map<long, std::shared_ptr<Device>> devices_;
  std::map<long, std::weak_ptr<Connection>> handles_;

  std::mutex notifyMutex_;
  platform::HWND window_ = 0;
  unsigned int message_ = WM_LINKWELL_NOTIFY;
  LinkwellConnectionCallback connectionCallback_ = nullptr;
  LinkwellRightCallback rightCallback_ = nullptr;
  void* rightUser_ = nullptr;
};

}  // namespace linkwell
