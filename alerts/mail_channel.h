// E-mail over SMTP with libcurl: STARTTLS on the submission port, TLS from
// the first byte (smtps), or neither on this machine only; a login when a
// user is set; one mail to every recipient.
#pragma once

#include <string>

#include "alerts/alert_channel.h"
#include "alerts/alerts_config.h"

namespace alerts {

struct MailTiming {
  long connectSeconds = 15;
  long sendSeconds = 60;
};

// The mail as sent: headers and the plain-text body, CRLF line ends. Texts
// from recorders cannot add a header: control characters leave the subject.
std::string MailText(const MailConfig& mail, const AlertMessage& message);

class MailChannel : public AlertChannel {
 public:
  explicit MailChannel(MailConfig config, MailTiming timing = {});

  std::string Name() const override { return "mail"; }
  bool HeldInQuietHours() const override { return true; }
  DeliveryResult Deliver(const AlertMessage& message) override;

 private:
  MailConfig config_;
  MailTiming timing_;
};

}  // namespace alerts
