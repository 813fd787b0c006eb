// The alerts as the host uses them: it reports events from any thread, and a
// thread of the alerter's own applies the configured limits (a recorder
// silent, an offsite copy failing for so many minutes; a backup so many days
// behind), decides what is news (alert_gate.h), holds
// mail and webhook during quiet hours (a digest of what changed meanwhile
// when they end), sends the daily summary, and hands each message to the
// channels. A delivery that fails is reported to the log function, once per
// message and channel; the secret never is.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "alerts/alert_channel.h"
#include "alerts/alert_gate.h"
#include "alerts/alerts_config.h"
#include "alerts/mail_channel.h"
#include "alerts/mqtt_channel.h"
#include "alerts/webhook_channel.h"
#include "platform/sync.h"

namespace alerts {

struct AlerterTiming {
  std::chrono::milliseconds tick{1000};  // how often held and timed messages are looked at
};

struct ChannelTimings {
  MailTiming mail;
  WebhookTiming webhook;
  MqttTiming mqtt;
};

// The channels the configuration switches on: mail, webhook, MQTT.
std::vector<std::unique_ptr<AlertChannel>> ChannelsOf(const AlertsConfig& config,
                                                      const ChannelTimings& timings = {});

// One test message on each channel, on the caller's thread: each channel's
// name and how the delivery ended.
std::vector<std::pair<std::string, DeliveryResult>> SendTest(
    const AlertsConfig& config, const std::vector<std::unique_ptr<AlertChannel>>& channels,
    std::int64_t now);

class Alerter {
 public:
  using Clock = std::function<std::int64_t()>;  // seconds since the epoch
  // failed: a delivery failed; text: what a person reads in the log.
  using Log = std::function<void(bool failed, const std::string& text)>;

  // An empty clock is the system's.
  Alerter(AlertsConfig config, std::vector<std::unique_ptr<AlertChannel>> channels, Log log,
          Clock clock = {}, AlerterTiming timing = {});
  // Sends what was reported before, then stops the thread.
  ~Alerter();
  Alerter(const Alerter&) = delete;
  Alerter& operator=(const Alerter&) = delete;

  // Never waits for the network.
  void Report(const AlertEvent& event);
  // Waits until every event reported so far has been looked at and sent,
  // and a whole round began after the call (a clock moved on is seen).
  void Flush();

 private:
  void Run();
  void Handle(const std::vector<AlertEvent>& events, std::int64_t now);
  // The events the limits let through now, of this one and of those waiting.
  std::vector<AlertEvent> Limit(const AlertEvent& event, std::int64_t now);
  std::vector<AlertEvent> LimitsReached(std::int64_t now);
  std::int64_t HoldSeconds(AlertKind kind) const;
  void Deliver(AlertChannel& channel, const AlertMessage& message);
  AlertMessage Message(AlertMessage::Type type, std::vector<AlertEvent> events,
                       std::int64_t now) const;
  int MinuteOfDay(std::int64_t now) const;
  std::int64_t DayOf(std::int64_t now) const;

  const AlertsConfig config_;
  const std::vector<std::unique_ptr<AlertChannel>> channels_;
  const Log log_;
  const Clock clock_;
  const AlerterTiming timing_;

  // Only the alerter's thread touches these.
  AlertGate gate_;
  std::vector<AlertEvent> held_;
  // Problems that must last before they are news: since when, the latest word.
  std::map<std::pair<AlertKind, std::string>, std::pair<std::int64_t, AlertEvent>> lasting_;
  std::deque<std::pair<std::int64_t, AlertEvent>> lastDay_;  // changes sent, for the summary
  std::int64_t summaryDay_ = -1;

  platform::Mutex mutex_;
  platform::ConditionVariable wake_;
  platform::ConditionVariable idle_;
  std::vector<AlertEvent> queue_ GUARDED_BY(mutex_);
  std::uint64_t rounds_ GUARDED_BY(mutex_) = 0;
  bool stop_ GUARDED_BY(mutex_) = false;
  std::thread thread_;
};

}  // namespace alerts
