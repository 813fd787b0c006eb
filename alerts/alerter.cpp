/*
 * Runs the alerts on a thread of their own. Report only queues an event; each round of Run takes
 * the whole queue and passes it to Handle, which applies the limits, asks the gate what is news,
 * and delivers it or holds it for the end of quiet hours. Rounds also happen on a timer, because
 * limits, held changes and the daily summary fall due without any event. The mutex guards just the
 * queue, the round counter and the stop flag, and is not held during delivery.
 */
#include "alerts/alerter.h"

#include <ctime>

namespace alerts {

namespace {

constexpr std::int64_t kDay = std::int64_t{24} * 60 * 60;

std::tm LocalFields(std::int64_t now) {
  const std::time_t t = static_cast<std::time_t>(now);
  std::tm fields{};
  localtime_r(&t, &fields);
  return fields;
}

}  // namespace

std::vector<std::unique_ptr<AlertChannel>> ChannelsOf(const AlertsConfig& config,
                                                      const ChannelTimings& timings) {
  std::vector<std::unique_ptr<AlertChannel>> channels;
  if (config.mail.On())
    channels.push_back(std::make_unique<MailChannel>(config.mail, timings.mail));
  if (config.webhook.On())
    channels.push_back(std::make_unique<WebhookChannel>(config.webhook, timings.webhook));
  if (config.mqtt.On())
    channels.push_back(
        std::make_unique<MqttChannel>(config.mqtt, config.MqttPrefix(), timings.mqtt));
  return channels;
}

// Goes straight to the channels, past the gate, the limits and quiet hours. The calls run one
// after the other, so the caller waits for the sum of them.
std::vector<std::pair<std::string, DeliveryResult>> SendTest(
    const AlertsConfig& config, const std::vector<std::unique_ptr<AlertChannel>>& channels,
    std::int64_t now) {
  AlertMessage message;
  message.type = AlertMessage::Type::kTest;
  message.host = config.HostName();
  message.time = now;
  message.events.push_back({AlertKind::kTest, "", "a test alert asked for by recolta-ctl", true});
  std::vector<std::pair<std::string, DeliveryResult>> results;
  results.reserve(channels.size());
  for (const auto& channel : channels)
    results.emplace_back(channel->Name(), channel->Deliver(message));
  return results;
}

Alerter::Alerter(AlertsConfig config, std::vector<std::unique_ptr<AlertChannel>> channels, Log log,
                 Clock clock, AlerterTiming timing)
    : config_(std::move(config)),
      channels_(std::move(channels)),
      log_(std::move(log)),
      clock_(clock ? std::move(clock)
                   : Clock([] { return static_cast<std::int64_t>(std::time(nullptr)); })),
      timing_(timing),
      gate_(static_cast<std::int64_t>(config_.repeatMinutes) * 60) {
  // A start after today's summary time waits for tomorrow's.
  const std::int64_t now = clock_();
  // Without this, summaryDay_ would still be -1 and a start at 12:00 with a summary time of 08:00
  // would send a summary in the first round.
  if (config_.summaryAt && MinuteOfDay(now) >= *config_.summaryAt) summaryDay_ = DayOf(now);
  // Started last, when every member the thread uses has been built.
  thread_ = std::thread([this] { Run(); });
}

// Run reads the stop flag and takes the queue under one lock, so events reported earlier are
// handled in a last round. The join waits for that round's deliveries too.
Alerter::~Alerter() {
  {
    platform::LockGuard lock(mutex_);
    stop_ = true;
  }
  wake_.NotifyAll();
  thread_.join();
}

void Alerter::Report(const AlertEvent& event) {
  {
    platform::LockGuard lock(mutex_);
    queue_.push_back(event);
  }
  wake_.NotifyAll();
}

void Alerter::Flush() {
  platform::UniqueLock lock(mutex_);
  const std::uint64_t start = rounds_;
  wake_.NotifyAll();
  // A round already under way may have read the clock before this call, so the first one to finish
  // proves nothing. The second must have begun afterwards.
  idle_.Wait(lock, [&]() REQUIRES(mutex_) { return queue_.empty() && rounds_ >= start + 2; });
}

void Alerter::Run() {
  for (;;) {
    std::vector<AlertEvent> events;
    bool stopping = false;
    {
      platform::UniqueLock lock(mutex_);
      // An early or spurious wake does no harm: the round simply runs with no events.
      if (queue_.empty() && !stop_) wake_.WaitFor(lock, timing_.tick);
      events.swap(queue_);
      stopping = stop_;
    }
    Handle(events, clock_());
    {
      platform::LockGuard lock(mutex_);
      ++rounds_;
    }
    idle_.NotifyAll();
    if (stopping) return;
  }
}

int Alerter::MinuteOfDay(std::int64_t now) const {
  const std::tm fields = LocalFields(now);
  return fields.tm_hour * 60 + fields.tm_min;
}

// A number for telling days apart, not for counting them. tm_yday is at most 365, so a factor of
// 400 keeps years from overlapping: 2026-12-31 gives 126 * 400 + 364 = 50764 and 2027-01-01 gives
// 50800.
std::int64_t Alerter::DayOf(std::int64_t now) const {
  const std::tm fields = LocalFields(now);
  return static_cast<std::int64_t>(fields.tm_year) * 400 + fields.tm_yday;
}

AlertMessage Alerter::Message(AlertMessage::Type type, std::vector<AlertEvent> events,
                              std::int64_t now) const {
  AlertMessage message;
  message.type = type;
  message.host = config_.HostName();
  message.time = now;
  message.events = std::move(events);
  message.open = gate_.Open();
  return message;
}

// The outcome is only logged. The gate already counts the change as sent, so a failed delivery is
// not tried again from here.
void Alerter::Deliver(AlertChannel& channel, const AlertMessage& message) {
  const DeliveryResult result = channel.Deliver(message);
  if (result.Ok())
    log_(false, "alert sent by " + channel.Name() + ": " + message.Subject());
  else
    log_(true, "alert not sent by " + channel.Name() + ": " + result.Describe() + " (" +
                   message.Subject() + ")");
}

// Zero means the kind needs no waiting, and Limit then passes its events straight on.
std::int64_t Alerter::HoldSeconds(AlertKind kind) const {
  if (kind == AlertKind::kUnreachable) return std::int64_t{config_.unreachableMinutes} * 60;
  if (kind == AlertKind::kOffsiteFailing) return std::int64_t{config_.offsiteFailingMinutes} * 60;
  return 0;
}

std::vector<AlertEvent> Alerter::Limit(const AlertEvent& event, std::int64_t now) {
  AlertEvent e = event;
  // With behindDays at 2, a report of 3 days stays a problem while 2 becomes a recovery. If no
  // problem was open, the gate drops that recovery.
  if (e.kind == AlertKind::kBehind && e.problem && e.value <= config_.behindDays) {
    e.problem = false;
    e.text = "caught up: " + e.text;
  }
  const auto key = std::make_pair(e.kind, e.recorder);
  if (!e.problem || HoldSeconds(e.kind) == 0) {
    lasting_.erase(key);
    return {e};
  }
  auto it = lasting_.find(key);
  // The start time is set once, by the first report; later reports replace only the event, so
  // repeating a problem does not restart its wait.
  if (it == lasting_.end()) it = lasting_.emplace(key, std::make_pair(now, e)).first;
  it->second.second = e;
  return {};
}

// Entries stay after the limit is reached and come back every round. The gate takes these as
// repeats and just refreshes the text, so the minutes shown for an open problem keep growing.
std::vector<AlertEvent> Alerter::LimitsReached(std::int64_t now) {
  std::vector<AlertEvent> reached;
  for (auto& [key, lasting] : lasting_) {
    const std::int64_t since = lasting.first;
    if (now - since < HoldSeconds(key.first)) continue;
    AlertEvent e = lasting.second;
    e.text += ", for " + std::to_string((now - since) / 60) + " minutes";
    reached.push_back(e);
  }
  return reached;
}

void Alerter::Handle(const std::vector<AlertEvent>& events, std::int64_t now) {
  std::vector<AlertEvent> news;
  std::vector<AlertEvent> facts;
  for (const AlertEvent& event : events) {
    for (AlertEvent& e : Limit(event, now)) facts.push_back(std::move(e));
  }
  // Comes after all events of the round, so a recovery in the same batch has already removed its
  // entry.
  for (AlertEvent& e : LimitsReached(now)) facts.push_back(std::move(e));
  for (const AlertEvent& fact : facts) {
    for (AlertEvent& n : gate_.Take(fact, now)) news.push_back(std::move(n));
  }
  for (AlertEvent& n : gate_.Due(now)) news.push_back(std::move(n));
  const bool quiet = config_.quiet.Holds(MinuteOfDay(now));

  // The digest goes out before this round's news, so that a reader gets the older changes first.
  // Channels not held in quiet hours had them when they happened.
  if (!quiet && !held_.empty()) {
    const AlertMessage digest = Message(AlertMessage::Type::kHeld, held_, now);
    for (const auto& channel : channels_) {
      if (channel->HeldInQuietHours()) Deliver(*channel, digest);
    }
    held_.clear();
  }
  for (const AlertEvent& n : news) {
    lastDay_.emplace_back(now, n);
    const AlertMessage message = Message(AlertMessage::Type::kChange, {n}, now);
    for (const auto& channel : channels_) {
      if (!quiet || !channel->HeldInQuietHours()) Deliver(*channel, message);
    }
    // Kept once for all channels, even though some have just been sent it.
    if (quiet) held_.push_back(n);
  }
  while (!lastDay_.empty() && now - lastDay_.front().first >= kDay) lastDay_.pop_front();

  // Compares with >= and not ==, so a round that comes late still sends the summary. Noting the
  // day first keeps later rounds of that day from sending another. Quiet hours are not consulted
  // here.
  if (config_.summaryAt && MinuteOfDay(now) >= *config_.summaryAt && DayOf(now) != summaryDay_) {
    summaryDay_ = DayOf(now);
    std::vector<AlertEvent> day;
    for (const auto& [when, event] : lastDay_) day.push_back(event);
    const AlertMessage summary = Message(AlertMessage::Type::kSummary, std::move(day), now);
    for (const auto& channel : channels_) Deliver(*channel, summary);
  }
}

}  // namespace alerts
