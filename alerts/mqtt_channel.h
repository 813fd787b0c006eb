// MQTT with libmosquitto, for home-automation and monitoring tools. Under
// the prefix:
//
//   <prefix>/<recorder>/<kind>   retained {"problem": bool, "text", "time"}
//   <prefix>/<recorder>/state    retained {"state": "problem"|"ok", "open": [kinds]}
//   <prefix>/events              each change and notice, not retained
//   <prefix>/summary, <prefix>/test
//
// "_host" stands for the recorder of what concerns the whole host. The
// channel connects for each message, publishes at QoS 1 and waits for the
// broker's acknowledgements.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "alerts/alert_channel.h"
#include "alerts/alerts_config.h"

namespace alerts {

struct MqttTiming {
  std::chrono::milliseconds wait{10000};  // for the connection and the acknowledgements
};

struct MqttPublication {
  std::string topic;
  std::string payload;
  bool retain = false;
};

// A name as one topic level: '/', '+', '#' and control characters become '_'.
std::string TopicLevel(const std::string& name);

// What a message publishes, in order.
std::vector<MqttPublication> MqttPublications(const std::string& prefix,
                                              const AlertMessage& message);

class MqttChannel : public AlertChannel {
 public:
  MqttChannel(MqttConfig config, std::string prefix, MqttTiming timing = {});

  std::string Name() const override { return "mqtt"; }
  bool HeldInQuietHours() const override { return false; }
  DeliveryResult Deliver(const AlertMessage& message) override;

 private:
  MqttConfig config_;
  std::string prefix_;
  MqttTiming timing_;
};

}  // namespace alerts
