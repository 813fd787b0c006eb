// The alerter's limits and timing, with a channel that keeps what it is
// handed; the real channels are tried in channels_test.cpp.
#include "alerts/alerter.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/sync.h"
#include "platform/testing/local_time.h"

namespace alerts {
namespace {

// The list and the mutex belong to the fixture, because the alerter destroys its channels and the
// messages must outlive them. The lock is needed as Deliver runs on the alerter's thread.
class KeepingChannel : public AlertChannel {
 public:
  explicit KeepingChannel(std::vector<AlertMessage>* kept, platform::Mutex* mutex)
      : kept_(kept), mutex_(mutex) {}
  std::string Name() const override { return "keep"; }
  bool HeldInQuietHours() const override { return true; }
  DeliveryResult Deliver(const AlertMessage& message) override {
    platform::LockGuard lock(*mutex_);
    kept_->push_back(message);
    return DeliveryResult::Delivered();
  }

 private:
  std::vector<AlertMessage>* kept_;
  platform::Mutex* mutex_;
};

constexpr std::int64_t kNoon = 1798804800;  // 2027-01-01 12:00 UTC

class AlerterLimitsTest : public ::testing::Test {
 protected:
  AlerterLimitsTest() {
    config_.hostName = "h";
    // A gate period of 60 seconds is shorter than the gaps between alerts in these tests, so what
    // delays an alert here is the limits and not the gate.
    config_.repeatMinutes = 1;
    config_.unreachableMinutes = 15;
    config_.behindDays = 2;
    config_.summaryAt = 8 * 60;
  }

  // Each step: move the clock to t, report the events, let a round pass.
  // What was sent, one subject a line.
  std::string Run(const std::vector<std::pair<std::int64_t, std::vector<AlertEvent>>>& steps) {
    std::vector<std::unique_ptr<AlertChannel>> channels;
    channels.push_back(std::make_unique<KeepingChannel>(&kept_, &mutex_));
    // Set before the alerter is built, since its constructor reads the clock to decide whether
    // today's summary time has passed.
    now_ = steps.front().first;
    {
      Alerter alerter(
          config_, std::move(channels), [](bool, const std::string&) {},
          [this] { return now_.load(); }, AlerterTiming{std::chrono::milliseconds(2)});
      for (const auto& [t, events] : steps) {
        now_ = t;
        for (const AlertEvent& e : events) alerter.Report(e);
        // Makes sure a whole round has seen time t before the clock moves on; otherwise steps
        // could run together. The short tick keeps this wait brief.
        alerter.Flush();
      }
    }
    // The alerter is gone by now and its thread joined, so nothing more can be added to the list.
    std::string sent;
    platform::LockGuard lock(mutex_);
    for (const AlertMessage& m : kept_) {
      sent += m.Subject().substr(std::string("[Recolta h] ").size());
      if (!m.events.empty() && m.type == AlertMessage::Type::kChange)
        sent += " | " + m.events.front().text;
      sent += "\n";
    }
    return sent;
  }

  // The alerter works out the minute of the day in local time, so the summary test needs a fixed
  // zone.
  platform::testing::ScopedTimeZone utc_{"UTC"};
  AlertsConfig config_;
  // Atomic because the test moves it while the alerter's thread reads it.
  std::atomic<std::int64_t> now_{0};
  platform::Mutex mutex_;
  std::vector<AlertMessage> kept_;
};

const AlertEvent kSilent{AlertKind::kUnreachable, "Gate", "the recorder does not answer", true};
const AlertEvent kBack{AlertKind::kUnreachable, "Gate", "recorder back", false};

// Zero days is reported as a recovery by the event itself; any other count leaves it to the
// alerter's limit.
AlertEvent Behind(long days) {
  return {AlertKind::kBehind, "Gate", std::to_string(days) + " days behind", days > 0, days};
}

// The recovery comes after 600 of the 900 seconds and removes the waiting entry. The empty step at
// 1800 would bring an alert if the entry were still there.
TEST_F(AlerterLimitsTest, ARecorderSilentForLessThanTheLimitIsNoNews) {
  EXPECT_EQ(Run({{kNoon, {kSilent}},
                 {kNoon + 300, {kSilent}},
                 {kNoon + 600, {kBack}},
                 {kNoon + 1800, {}}}),
            "");
}

// The report at 600 does not restart the wait, and the step at 900 shows that the limit is noticed
// without a new event. The report at 1000 is a repeat and sends nothing.
TEST_F(AlerterLimitsTest, ARecorderSilentPastTheLimitIsNewsOnce) {
  EXPECT_EQ(Run({{kNoon, {kSilent}},
                 {kNoon + 600, {kSilent}},
                 {kNoon + 900, {}},
                 {kNoon + 1000, {kSilent}},
                 {kNoon + 1200, {kBack}}}),
            "Problem: recorder unreachable, Gate | the recorder does not answer, for 15 minutes\n"
            "Recovered: recorder unreachable, Gate | recorder back\n");
}

// Two days is within the limit, so the first step sends nothing. Three is news, four a repeat, two
// the recovery, and zero finds no open problem to end.
TEST_F(AlerterLimitsTest, BehindOnlyPastTheDaysAllowedAndCaughtUpAfter) {
  EXPECT_EQ(Run({{kNoon, {Behind(2)}},
                 {kNoon + 100, {Behind(3)}},
                 {kNoon + 200, {Behind(4)}},
                 {kNoon + 300, {Behind(2)}},
                 {kNoon + 400, {Behind(0)}}}),
            "Problem: backup behind, Gate | 3 days behind\n"
            "Recovered: backup behind, Gate | caught up: 2 days behind\n");
}

// The start at noon is past 08:00, so that day has no summary. At 07:59 the minute is 479, below
// 480; one minute later it is sent, and the two later steps fall on the same day.
TEST_F(AlerterLimitsTest, DailySummaryOnceADayAtItsTime) {
  const std::int64_t morning = kNoon + std::int64_t{20} * 3600 - 60;  // 07:59 the next day
  EXPECT_EQ(Run({{kNoon, {Behind(5)}},
                 {morning, {}},
                 {morning + 60, {}},
                 {morning + 120, {}},
                 {morning + 3600, {}}}),
            "Problem: backup behind, Gate | 5 days behind\n"
            "Daily summary: 1 problems open\n");
}

}  // namespace
}  // namespace alerts
