// What the registry asks of one kind of recorder: one object per login,
// from the login to the logout, made by MakeRecorderBackend for the device's
// type. A new kind of recorder is a source file of its own with its maker,
// declared below, and its line in MakeRecorderBackend.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/linkwell/linkwell_api.h"
#include "devices/protocol/messages.h"
#include "platform/win_types.h"

namespace linkwell {

// Raised on the backend's own threads, never from inside one of its calls:
// the registry's handlers take the registry's locks.
struct RecorderEvents {
  std::function<void(int right)> right;
  std::function<void()> lost;  // the recorder went away after the login
  std::function<void(long handle, const std::uint8_t* data, std::size_t size)> data;
};

// The files of each channel's last search, in the order a Play's index
// counts them.
using LastSearch = std::map<int, std::vector<protocol::RecordEntry>>;

// A search's files become the channel's last search; after a failed one the
// channel has none.
void KeepSearch(LastSearch& lastSearch, int channel,
                const std::optional<std::vector<protocol::RecordEntry>>& files);

// The registry calls Login, the searches and Play one at a time, under the
// device's lock, and the searches, Play, Stop and Percent only after a
// successful Login; Stop, Percent and Logout may come from any thread, also
// while another of them runs.
class RecorderBackend {
 public:
  virtual ~RecorderBackend() = default;

  // Connects and logs in; true with the recorder's channel names.
  virtual bool Login(std::vector<std::string>* channelNames) = 0;
  // LINKWELL_LOGIN_* of the last Login: why it failed, 0 when it did not.
  virtual int LastError() const = 0;
  // What the code alone cannot tell (which recorder answered instead), or
  // nothing.
  virtual std::string LastErrorText() const = 0;
  // What went wrong in the last playback that was stopped, or what it lost
  // on the way; empty when nothing did or the backend does not tell.
  virtual std::string PlaybackReport() const { return {}; }
  // Record files of a channel overlapping [from, to] (local times, `to`
  // included), of one record type or LINKWELL_ALL_RECORD_TYPES, each with
  // its day of the week. The registry keeps them as the channel's last
  // search.
  virtual std::optional<std::vector<protocol::RecordEntry>> Search(
      int channel, int recordType, const platform::SYSTEMTIME& from,
      const platform::SYSTEMTIME& to) = 0;
  // Days (local) of the month holding recordings: bit d-1 for day d. A kind
  // that finds them by a search of the month's files keeps that search in
  // lastSearch, as the registry does after Search.
  virtual std::optional<unsigned int> SearchMonth(int channel, const platform::SYSTEMTIME& month,
                                                  LastSearch& lastSearch) = 0;
  // Starts seconds [startOffset, endOffset] of file `index` of the channel's
  // last search under the given handle; its blocks arrive as data events.
  virtual bool Play(int channel, int index, int startOffset, int endOffset, long handle) = 0;
  // Once this returns no data of the playback is delivered (unless called
  // from its data event).
  virtual void Stop(long handle) = 0;
  // Percent done 0..100; negative on an error; -1 for an unknown handle.
  virtual int Percent(long handle) = 0;
  // Ends the session without the lost event and waits for its threads.
  virtual void Logout() = 0;
};

// The backend of the record's device type, not yet logged in.
std::unique_ptr<RecorderBackend> MakeRecorderBackend(const DeviceAddRecord& record,
                                                     RecorderEvents events);

// The kinds of recorder (protocol_backend.cpp, onvif_backend.cpp).
std::unique_ptr<RecorderBackend> MakeProtocolBackend(const DeviceAddRecord& record,
                                                     RecorderEvents events);
std::unique_ptr<RecorderBackend> MakeOnvifBackend(const DeviceAddRecord& record,
                                                  RecorderEvents events);

using RecorderBackendFactory =
    std::function<std::unique_ptr<RecorderBackend>(const DeviceAddRecord&, RecorderEvents)>;

// A NUL-padded text field of DeviceAddRecord.
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

}  // namespace linkwell
