/*
 * Picks the backend for a device record by its type, and keeps a channel's stored search in step
 * with its latest one.
 */
#include "devices/linkwell/recorder_backend.h"

#include <utility>

namespace linkwell {

std::unique_ptr<RecorderBackend> MakeRecorderBackend(const DeviceAddRecord& record,
                                                     RecorderEvents events) {
  if (record.wDeviceType == LINKWELL_ONVIF_DEVICE) {
    return MakeOnvifBackend(record, std::move(events));
  }
  // Every type other than LINKWELL_ONVIF_DEVICE ends here, unknown ones included.
  return MakeProtocolBackend(record, std::move(events));
}

void KeepSearch(LastSearch& lastSearch, int channel,
                const std::optional<std::vector<protocol::RecordEntry>>& files) {
  if (files) {
    lastSearch[channel] = *files;
  } else {
    lastSearch.erase(channel);
  }
}

}  // namespace linkwell
