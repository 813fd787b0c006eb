// The webhook: each message as a JSON POST, signed so the receiver can tell
// it came from a holder of the shared secret and was not changed or replayed:
//
//   X-Recolta-Timestamp: <seconds since the epoch>
//   X-Recolta-Signature: sha256=<hex HMAC-SHA256(secret, timestamp "." body)>
//
// Tried again with a growing pause when the receiver cannot be reached or
// answers 429 or 5xx.
#pragma once

#include <chrono>
#include <string>

#include "alerts/alert_channel.h"
#include "alerts/alerts_config.h"

namespace alerts {

struct WebhookTiming {
  int tries = 5;
  std::chrono::milliseconds firstPause{2000};  // doubled after each try
  long connectSeconds = 10;
  long requestSeconds = 30;
};

// The signature header's value for this timestamp and body.
std::string WebhookSignature(const std::string& secret, const std::string& timestamp,
                             const std::string& body);

class WebhookChannel : public AlertChannel {
 public:
  explicit WebhookChannel(WebhookConfig config, WebhookTiming timing = {});

  std::string Name() const override { return "webhook"; }
  bool HeldInQuietHours() const override { return true; }
  DeliveryResult Deliver(const AlertMessage& message) override;

 private:
  DeliveryResult PostOnce(const std::string& body);

  WebhookConfig config_;
  WebhookTiming timing_;
};

}  // namespace alerts
