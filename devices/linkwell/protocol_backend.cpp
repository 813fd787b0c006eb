// The recorders that speak our own protocol (every device type but ONVIF):
// one Connection per login.
#include <algorithm>
#include <utility>

#include "devices/linkwell/connection.h"
#include "devices/linkwell/recorder_backend.h"
#include "devices/protocol/civil_time.h"

namespace linkwell {
namespace {

class ProtocolBackend final : public RecorderBackend {
 public:
  ProtocolBackend(const DeviceAddRecord& record, RecorderEvents events)
      : record_(record),
        events_{std::move(events.right), std::move(events.lost), std::move(events.data)} {}

  bool Login(std::vector<std::string>* channelNames) override {
    connection_ = Connection::Open(FieldText(record_.szAddress), record_.wPort, timing_, events_);
    if (!connection_) {
      loginError_ = LINKWELL_LOGIN_UNREACHABLE;
      return false;
    }
    protocol::LoginResult result;
    if (!connection_->Login(record_.wDeviceType, FieldText(record_.szUser),
                            FieldText(record_.szPassword), result, &loginError_)) {
      return false;
    }
    *channelNames = std::move(result.channelNames);
    return true;
  }

  int LastError() const override { return loginError_; }

  std::optional<std::vector<protocol::RecordEntry>> Search(
      int channel, int recordType, const platform::SYSTEMTIME& from,
      const platform::SYSTEMTIME& to) override {
    protocol::SearchRequest request;
    request.channel = static_cast<std::uint16_t>(channel);
    request.recordType = static_cast<std::uint16_t>(recordType);
    request.from = from;
    request.to = to;
    auto result = connection_->Search(request);
    if (!result) return std::nullopt;
    for (auto& f : result->files) {
      f.start.wDayOfWeek = static_cast<platform::WORD>(
          protocol::DayOfWeek(f.start.wYear, f.start.wMonth, f.start.wDay));
      f.end.wDayOfWeek =
          static_cast<platform::WORD>(protocol::DayOfWeek(f.end.wYear, f.end.wMonth, f.end.wDay));
    }
    return std::move(result->files);
  }

  // The protocol has no month request: the days come from a search of the
  // whole month, in whose files the recorder then counts Play's index.
  std::optional<unsigned int> SearchMonth(int channel, const platform::SYSTEMTIME& month,
                                          LastSearch& lastSearch) override {
    if (channel < 0 || channel >= LINKWELL_MAX_CHANNELS) return std::nullopt;
    const std::int64_t first = protocol::DaysFromCivil(month.wYear, month.wMonth, 1);
    const std::int64_t next = month.wMonth == 12
                                  ? protocol::DaysFromCivil(month.wYear + 1, 1, 1)
                                  : protocol::DaysFromCivil(month.wYear, month.wMonth + 1, 1);
    const auto files =
        Search(channel, LINKWELL_ALL_RECORD_TYPES, protocol::CivilFromSeconds(first * 86400),
               protocol::CivilFromSeconds(next * 86400 - 1));
    KeepSearch(lastSearch, channel, files);
    if (!files) return std::nullopt;
    unsigned int mask = 0;
    for (const auto& f : *files) {
      const std::int64_t a = std::max(first, protocol::CivilSeconds(f.start) / 86400);
      const std::int64_t b = std::min(next - 1, protocol::CivilSeconds(f.end) / 86400);
      for (std::int64_t d = a; d <= b; ++d) mask |= 1u << (d - first);
    }
    return mask;
  }

  bool Play(int channel, int index, int startOffset, int endOffset, long handle) override {
    protocol::PlayRequest request;
    request.channel = static_cast<std::uint16_t>(channel);
    request.index = static_cast<std::uint32_t>(index);
    request.startOffset = startOffset;
    request.endOffset = endOffset;
    return connection_->Play(request, handle);
  }

  void Stop(long handle) override { connection_->Stop(handle); }
  int Percent(long handle) override { return connection_->Percent(handle); }
  void Logout() override {
    if (connection_) connection_->Close();
  }

 private:
  const DeviceAddRecord record_;
  const ConnectionEvents events_;
  const Timing timing_;
  // Set by Login, before the registry hands the backend to other threads.
  std::shared_ptr<Connection> connection_;
  int loginError_ = LINKWELL_LOGIN_OK;
};

}  // namespace

std::unique_ptr<RecorderBackend> MakeProtocolBackend(const DeviceAddRecord& record,
                                                     RecorderEvents events) {
  return std::make_unique<ProtocolBackend>(record, std::move(events));
}

}  // namespace linkwell
