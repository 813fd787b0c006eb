// One way of telling the operator: mail, webhook, MQTT.
#pragma once

#include <string>

#include "alerts/alert_event.h"
#include "alerts/delivery.h"

namespace alerts {

class AlertChannel {
 public:
  virtual ~AlertChannel() = default;
  // "mail", "webhook", "mqtt"
  virtual std::string Name() const = 0;
  // People read it: quiet hours hold its news until they end.
  virtual bool HeldInQuietHours() const = 0;
  // Blocks until the message is delivered or given up.
  virtual DeliveryResult Deliver(const AlertMessage& message) = 0;
};

}  // namespace alerts
