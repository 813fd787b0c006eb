/*
 * Checks the gate with made-up times and no real clock. The first test plays tables of steps
 * through a fresh gate per case and compares everything sent as one string, so an extra alert
 * fails a case just as a missing one does. The second looks at what Open reports after a mix of
 * problems, repeats and a recovery.
 */
#include "alerts/alert_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace alerts {
namespace {

// In seconds. The steps sit on both sides of it: 599 is still inside the period and 600 is past
// it, because the gate compares with >=.
constexpr std::int64_t kPeriod = 600;

// One step: at time t, either an event or (tick) only a look for due changes.
struct Step {
  std::int64_t t;
  bool tick;
  AlertKind kind;
  std::string recorder;
  bool problem;
  std::string text;
};

Step Ev(std::int64_t t, AlertKind kind, const std::string& recorder, bool problem,
        const std::string& text = "") {
  return {t, false, kind, recorder, problem, text};
}
// Only t and tick count here; SentBy does not read the other fields of a tick.
Step Tick(std::int64_t t) {
  return {t, true, AlertKind::kTest, "", false, ""};
}

// "t:kind:recorder:P|R" for each change sent.
std::string SentBy(const std::vector<Step>& steps) {
  AlertGate gate(kPeriod);
  std::string sent;
  for (const Step& step : steps) {
    std::vector<AlertEvent> news;
    if (!step.tick) news = gate.Take({step.kind, step.recorder, step.text, step.problem}, step.t);
    // Due follows Take at every step, in the order Alerter::Handle uses. It also shows that a
    // change Take has just sent is not sent a second time by Due.
    for (AlertEvent& e : gate.Due(step.t)) news.push_back(e);
    for (const AlertEvent& e : news)
      sent += std::to_string(step.t) + ":" + KindName(e.kind) + ":" + e.recorder + ":" +
              (e.problem ? "P" : "R") + " ";
  }
  return sent;
}

// In the case of coming and going, the tick at 600 sends nothing because the problem has returned
// and matches what was sent at 0. The recovery at 660 goes out at once, being 660 seconds after
// the last alert, and starts a new period. The problem heard at 800 therefore waits until 660 +
// 600 = 1260.
TEST(AlertGate, OneAlertPerConditionAndChange) {
  using K = AlertKind;
  const struct {
    const char* name;
    std::vector<Step> steps;
    std::string sent;
  } cases[] = {
      {"a problem and its recovery, each once",
       {Ev(0, K::kUnreachable, "Gate", true), Ev(60, K::kUnreachable, "Gate", true),
        Ev(700, K::kUnreachable, "Gate", false), Ev(800, K::kUnreachable, "Gate", false)},
       "0:unreachable:Gate:P 700:unreachable:Gate:R "},
      {"a recovery of what was never a problem is no news",
       {Ev(0, K::kBehind, "Gate", false), Tick(5000)},
       ""},
      {"conditions of other recorders and kinds are apart",
       {Ev(0, K::kUnreachable, "Gate", true), Ev(1, K::kUnreachable, "Yard", true),
        Ev(2, K::kLoginRefused, "Gate", true)},
       "0:unreachable:Gate:P 1:unreachable:Yard:P 2:login-refused:Gate:P "},
      {"a recovery inside the period waits for its end",
       {Ev(0, K::kUnreachable, "Gate", true), Ev(100, K::kUnreachable, "Gate", false), Tick(599),
        Tick(600), Tick(1300)},
       "0:unreachable:Gate:P 600:unreachable:Gate:R "},
      {"coming and going every minute is one alert per period",
       {Ev(0, K::kUnreachable, "Gate", true), Ev(60, K::kUnreachable, "Gate", false),
        Ev(120, K::kUnreachable, "Gate", true), Ev(180, K::kUnreachable, "Gate", false),
        Ev(240, K::kUnreachable, "Gate", true), Tick(600), Ev(660, K::kUnreachable, "Gate", false),
        Ev(700, K::kUnreachable, "Gate", true), Ev(760, K::kUnreachable, "Gate", false),
        Ev(800, K::kUnreachable, "Gate", true), Tick(1259), Tick(1260)},
       "0:unreachable:Gate:P 660:unreachable:Gate:R 1260:unreachable:Gate:P "},
      {"a problem again after the period is news again",
       {Ev(0, K::kDiskFull, "", true), Ev(700, K::kDiskFull, "", false),
        Ev(1400, K::kDiskFull, "", true)},
       "0:disk-full::P 700:disk-full::R 1400:disk-full::P "},
      {"a notice once per period and text",
       {Ev(0, K::kDayReleased, "", true, "2026-12-01"),
        Ev(10, K::kDayReleased, "", true, "2026-12-01"),
        Ev(20, K::kDayReleased, "", true, "2026-12-02"),
        Ev(700, K::kDayReleased, "", true, "2026-12-01")},
       "0:day-released::P 20:day-released::P 700:day-released::P "},
  };
  // The case name is printed on failure, since all cases share this one line.
  for (const auto& c : cases) EXPECT_EQ(SentBy(c.steps), c.sent) << c.name;
}

// The repeat at 300 is not sent, yet it replaces the text while since stays at 200. Gate's
// recovery at 800 takes it off the list.
TEST(AlertGate, OpenConditionsAreThoseThatHold) {
  AlertGate gate(kPeriod);
  gate.Take({AlertKind::kUnreachable, "Gate", "no answer for 20 minutes", true}, 100);
  gate.Take({AlertKind::kBehind, "Yard", "3 days behind", true}, 200);
  gate.Take({AlertKind::kBehind, "Yard", "4 days behind", true}, 300);
  gate.Take({AlertKind::kUnreachable, "Gate", "back", false}, 800);
  const auto open = gate.Open();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].kind, AlertKind::kBehind);
  EXPECT_EQ(open[0].recorder, "Yard");
  EXPECT_EQ(open[0].text, "4 days behind");  // the latest word
  EXPECT_EQ(open[0].since, 200);
}

}  // namespace
}  // namespace alerts
