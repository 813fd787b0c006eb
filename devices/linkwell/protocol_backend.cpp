// The recorders that speak our own protocol (every device type but ONVIF):
// one Connection per login.
#include <algorithm>
#include <utility>

#include "devices/linkwell/connection.h"
#include "devices/linkwell/recorder_backend.h"
#include "devices/linkwell/recorder_keys.h"
#include "platform/civil_time.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/program_folder.h"

namespace linkwell {
namespace {

// The most Argon2id work a recorder may ask of this library: Linkwell.ini in
// the program folder, section Login, MaxPasses and MaxMemoryMiB; by default
// what our own verifiers cost.
protocol::PasswordCost CostLimit() {
  const std::string file = platform::LinkwellIniPath();
  // The cost of our own verifiers is both the default for each missing setting and the fallback
  // for the pair.
  const protocol::PasswordCost stored = protocol::StoredCost();
  const int passes =
      platform::GetPrivateProfileInt("Login", "MaxPasses", static_cast<int>(stored.opslimit), file);
  const int mebibytes = platform::GetPrivateProfileInt(
      "Login", "MaxMemoryMiB", static_cast<int>(stored.memlimit >> 20), file);
  // One unusable value discards both settings: MaxPasses=0 with MaxMemoryMiB=256 gives the stored
  // passes and the stored memory, not a mix.
  if (passes <= 0 || mebibytes <= 0) return stored;
  // Widened to 64 bits before the shift, since 4096 MiB is 2^32 bytes and would overflow an int.
  return {static_cast<std::uint64_t>(passes), static_cast<std::uint64_t>(mebibytes) << 20};
}

// Names the recorder that answered in place of the device's, by the other
// devices its key is pinned for.
std::string WrongRecorderText(const std::string& device, const protocol::RecorderKey& pinned,
                              const protocol::RecorderKey& shown) {
  std::string others;
  for (const auto& name : DevicesWithKey(shown)) {
    // Builds a quoted list such as 'Gate', 'Yard'. The device itself is skipped, so the list can
    // end up empty and the text then says "another recorder".
    if (name != device) others += (others.empty() ? "'" : ", '") + name + "'";
  }
  return "'" + device + "' answered with the key of " +
         (others.empty() ? std::string("another recorder") : others) + " (" +
         protocol::ShortKeyText(shown) + "), not its own (" + protocol::ShortKeyText(pinned) + ")";
}

// Login has to open the connection before Search, SearchMonth, Play, Stop or Percent is called,
// because they use connection_ without a null check. Logout alone may follow a login that never
// connected.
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
    const std::string name = FieldText(record_.szName);
    LoginPolicy policy;
    // With no pin stored for this device name, the key the recorder shows is accepted as new and
    // pinned below, once the login has succeeded.
    policy.pinnedKey = PinnedKey(name);
    policy.maxCost = CostLimit();
    std::optional<protocol::RecorderKey> shown;
    loginText_.clear();
    // On failure channelNames stays untouched and connection_ stays set, so Logout still has a
    // connection to close.
    if (!connection_->Login(record_.wDeviceType, FieldText(record_.szUser),
                            FieldText(record_.szPassword), policy, result, &loginError_, &shown)) {
      // The text needs both keys, the pinned one and the one shown. Other failures leave it empty
      // and are told by loginError_ alone.
      if (loginError_ == LINKWELL_LOGIN_WRONG_RECORDER && policy.pinnedKey && shown) {
        loginText_ = WrongRecorderText(name, *policy.pinnedKey, *shown);
      }
      return false;
    }
    // Only a recorder that proved the password is pinned.
    if (!policy.pinnedKey && shown) PinKey(name, *shown);
    *channelNames = std::move(result.channelNames);
    return true;
  }

  int LastError() const override { return loginError_; }
  std::string LastErrorText() const override { return loginText_; }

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
      // The weekday is worked out from the date here, replacing whatever the search result held in
      // that field.
      f.start.wDayOfWeek = static_cast<platform::WORD>(
          platform::DayOfWeek(f.start.wYear, f.start.wMonth, f.start.wDay));
      f.end.wDayOfWeek =
          static_cast<platform::WORD>(platform::DayOfWeek(f.end.wYear, f.end.wMonth, f.end.wDay));
    }
    // The explicit move avoids copying the list: a member of a local is not moved implicitly on
    // return.
    return std::move(result->files);
  }

  // The protocol has no month request: the days come from a search of the
  // whole month, in whose files the recorder then counts Play's index.
  std::optional<unsigned int> SearchMonth(int channel, const platform::SYSTEMTIME& month,
                                          LastSearch& lastSearch) override {
    // Returns before lastSearch is touched, so a bad channel leaves the previous search in place.
    if (channel < 0 || channel >= LINKWELL_MAX_CHANNELS) return std::nullopt;
    const std::int64_t first = platform::DaysFromCivil(month.wYear, month.wMonth, 1);
    // December has to roll over to 1 January of the next year, as there is no month 13.
    const std::int64_t next = month.wMonth == 12
                                  ? platform::DaysFromCivil(month.wYear + 1, 1, 1)
                                  : platform::DaysFromCivil(month.wYear, month.wMonth + 1, 1);
    // Both ends are inclusive: from 00:00:00 on the first day to one second before the next month,
    // 23:59:59 on the last.
    const auto files =
        Search(channel, LINKWELL_ALL_RECORD_TYPES, platform::CivilFromSeconds(first * 86400),
               platform::CivilFromSeconds(next * 86400 - 1));
    // Runs before the failure check, so a failed search is handed over too.
    KeepSearch(lastSearch, channel, files);
    if (!files) return std::nullopt;
    // Bit 0 is the first of the month. Zero means a month without recordings, while nullopt means
    // the search failed.
    unsigned int mask = 0;
    for (const auto& f : *files) {
      // Files may cross the month's edges, so their days are clamped to it. For February, a file
      // from 31 January 23:50 to 2 February 00:10 gives a = first and b = first + 1, which sets
      // bits 0 and 1 (mask 3). The clamp also keeps the shift at 30 or less, within the mask.
      const std::int64_t a = std::max(first, platform::CivilSeconds(f.start) / 86400);
      const std::int64_t b = std::min(next - 1, platform::CivilSeconds(f.end) / 86400);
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
    // The pointer is null if Login never ran or could not open a connection.
    if (connection_) connection_->Close();
  }

 private:
  // Kept as a copy because Login reads the address, user and password after the constructor has
  // returned.
  const DeviceAddRecord record_;
  const ConnectionEvents events_;
  const Timing timing_;
  // Set by Login, before the registry hands the backend to other threads.
  std::shared_ptr<Connection> connection_;
  int loginError_ = LINKWELL_LOGIN_OK;
  std::string loginText_;
};

}  // namespace

std::unique_ptr<RecorderBackend> MakeProtocolBackend(const DeviceAddRecord& record,
                                                     RecorderEvents events) {
  return std::make_unique<ProtocolBackend>(record, std::move(events));
}

}  // namespace linkwell
