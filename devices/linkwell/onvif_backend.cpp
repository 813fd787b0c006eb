// Recorders speaking ONVIF Profile G (LINKWELL_ONVIF_DEVICE): one
// onvif::Session per login.
#include <utility>

#include "devices/linkwell/recorder_backend.h"
#include "devices/onvif/session.h"
#include "devices/onvif/xml_names.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/program_folder.h"

namespace linkwell {
namespace {

// Certificate pins: OnvifTrust.ini in the data folder (ProgramFolder follows
// recolta-host --folder), one section per recorder address, key Sha256.
std::string TrustedFingerprint(const std::string& address) {
  return platform::ReadProfileString(address, "Sha256", "", platform::OnvifTrustPath());
}

onvif::Endpoint EndpointOf(const DeviceAddRecord& r) {
  const std::string address = FieldText(r.szAddress);
  onvif::Endpoint endpoint;
  endpoint.deviceUrl = onvif::DeviceUrl(address, r.wPort);
  endpoint.user = FieldText(r.szUser);
  endpoint.password = FieldText(r.szPassword);
  endpoint.trustedSha256 = TrustedFingerprint(address);
  return endpoint;
}

class OnvifBackend final : public RecorderBackend {
 public:
  // The session has no backup right to tell: events.right stays unused.
  OnvifBackend(const DeviceAddRecord& record, RecorderEvents events)
      : session_(EndpointOf(record), onvif::SessionTiming{},
                 onvif::SessionEvents{std::move(events.lost), std::move(events.data)}) {}

  // Names are cut to the device-information block on a character boundary.
  bool Login(std::vector<std::string>* channelNames) override {
    std::vector<std::string> names;
    status_ = session_.Login(&names);
    if (status_ != onvif::LoginStatus::kOk) return false;
    channelNames->clear();
    for (const std::string& name : names) {
      channelNames->push_back(onvif::CutUtf8(name, LINKWELL_CHANNEL_NAME_SIZE - 1));
    }
    return true;
  }

  int LastError() const override {
    switch (status_) {
      case onvif::LoginStatus::kOk:
        return LINKWELL_LOGIN_OK;
      case onvif::LoginStatus::kRefused:
        return LINKWELL_LOGIN_REFUSED;
      case onvif::LoginStatus::kUnreachable:
        return LINKWELL_LOGIN_UNREACHABLE;
      case onvif::LoginStatus::kTimedOut:
        return LINKWELL_LOGIN_TIMED_OUT;
      case onvif::LoginStatus::kTlsRefused:
        return LINKWELL_LOGIN_TLS_REFUSED;
      case onvif::LoginStatus::kBadReply:
        break;
    }
    return LINKWELL_LOGIN_BAD_REPLY;
  }
  // The request the login failed at and what came back.
  std::string LastErrorText() const override {
    return status_ == onvif::LoginStatus::kOk ? std::string() : session_.LoginDetail();
  }

  std::string PlaybackReport() const override { return session_.PlaybackReport(); }

  std::optional<std::vector<protocol::RecordEntry>> Search(
      int channel, int recordType, const platform::SYSTEMTIME& from,
      const platform::SYSTEMTIME& to) override {
    return session_.Search(channel, recordType, from, to);
  }

  // From the recordings' data ranges; the last search stays as it was.
  std::optional<unsigned int> SearchMonth(int channel, const platform::SYSTEMTIME& month,
                                          LastSearch&) override {
    return session_.SearchMonth(channel, month.wYear, month.wMonth);
  }

  bool Play(int channel, int index, int startOffset, int endOffset, long handle) override {
    return session_.Play(channel, index, startOffset, endOffset, handle);
  }

  void Stop(long handle) override { session_.Stop(handle); }
  int Percent(long handle) override { return session_.Percent(handle); }
  void Logout() override { session_.Close(); }

 private:
  onvif::Session session_;
  onvif::LoginStatus status_ = onvif::LoginStatus::kOk;
};

}  // namespace

std::unique_ptr<RecorderBackend> MakeOnvifBackend(const DeviceAddRecord& record,
                                                  RecorderEvents events) {
  return std::make_unique<OnvifBackend>(record, std::move(events));
}

}  // namespace linkwell
