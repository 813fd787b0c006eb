/*
 * Checks the event search, the planning of replays and the reading of durations against small
 * hand-made timelines. Times are offsets from kDay, and Search subtracts it again, so the expected
 * numbers are seconds into that day. The event searches share TwoRecordings, whose ranges and
 * events overlap differently in each recording so that scope and order show in the results.
 */
#include "simulators/onvif_sim/event_search.h"

#include <gtest/gtest.h>

#include "simulators/onvif_sim/replay_server.h"
#include "simulators/onvif_sim/utc_time.h"

namespace onvif_sim {
namespace {

constexpr std::int64_t kDay = 1797552000;  // 2026-12-18T00:00:00Z

// Recording 0 has a gap in its data from 200 to 300 and a short motion; recording 1 has data
// throughout 50 to 500 and an alarm that spans the gap. The data is already sorted and disjoint,
// so Normalise is not needed.
DeviceConfig TwoRecordings() {
  DeviceConfig c;
  c.recordings.resize(2);
  c.recordings[0].data = {{kDay + 100, kDay + 200}, {kDay + 300, kDay + 400}};
  c.recordings[0].events = {{{kDay + 150, kDay + 160}, EventKind::kMotion}};
  c.recordings[1].data = {{kDay + 50, kDay + 500}};
  c.recordings[1].events = {{{kDay + 120, kDay + 350}, EventKind::kAlarm}};
  return c;
}

struct Seen {
  std::int64_t at;
  std::size_t recording;
  Topic topic;
  bool state;
  bool start;
};

std::vector<Seen> Search(const DeviceConfig& c, const EventQuery& q) {
  std::vector<Seen> out;
  for (const auto& e : FindEvents(c, q)) {
    out.push_back({e.time - kDay, e.recording, e.topic, e.state, e.startState});
  }
  return out;
}

TEST(EventSearch, FindsStateChangesInTimeOrderWithStartStates) {
  EventQuery q;
  q.startPoint = kDay + 155;
  q.endPoint = kDay + 360;
  q.recordings = {0, 1};
  q.includeStartState = true;
  const auto seen = Search(TwoRecordings(), q);
  // Eight start states, four for each recording, then six changes: motion ends at 160, data stops
  // at 200 and resumes at 300 with two changes each, and the alarm ends at 350. The stop at 400
  // lies past the end point of 360.
  ASSERT_EQ(seen.size(), 8u + 6u);
  // Start states first: recording 0 has data and motion at 155, recording 1
  // data and the alarm.
  const bool expectedStates[] = {true, true, true, false, true, true, false, true};
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_TRUE(seen[i].start);
    EXPECT_EQ(seen[i].at, 155);
    EXPECT_EQ(seen[i].state, expectedStates[i]) << i;
  }
  EXPECT_EQ(seen[8].at, 160);
  EXPECT_EQ(seen[8].topic, Topic::kMotion);
  EXPECT_FALSE(seen[8].state);
  EXPECT_EQ(seen[9].at, 200);
  EXPECT_FALSE(seen[9].state);
  // Index 10 is the second change at 200, the recording state, so the resumption at 300 begins at
  // 11.
  EXPECT_EQ(seen[11].at, 300);
  EXPECT_TRUE(seen[11].state);
  EXPECT_EQ(seen[13].at, 350);
  EXPECT_EQ(seen[13].topic, Topic::kDigitalInput);
  EXPECT_EQ(seen[13].recording, 1u);
}

TEST(EventSearch, SearchesBackwardsScopesAndLimits) {
  EventQuery q;
  q.startPoint = kDay + 400;
  q.endPoint = kDay + 150;
  q.recordings = {0};
  const auto seen = Search(TwoRecordings(), q);
  // Two changes each at 400, 300 and 200, then the motion's end at 160 and its start at 150; both
  // end points count. The alarm's end at 350 belongs to recording 1 and must not appear.
  ASSERT_EQ(seen.size(), 8u);
  EXPECT_EQ(seen.front().at, 400);
  EXPECT_EQ(seen.back().at, 150);
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i - 1].at, seen[i].at);
  for (const auto& s : seen) EXPECT_EQ(s.recording, 0u);

  q.maxMatches = 3;
  EXPECT_EQ(Search(TwoRecordings(), q).size(), 3u);
}

TEST(EventSearch, WritesNotificationMessagesByTopic) {
  // Index 1 must come out as Recording2, and 3600 seconds into the day as 01:00.
  FoundEvent e{kDay + 3600, 1, Topic::kMotion, true, false};
  const auto xml = EventResultXml(e);
  EXPECT_NE(xml.find("<tt:RecordingToken>Recording2</tt:RecordingToken>"), std::string::npos);
  EXPECT_NE(xml.find("tns1:VideoSource/MotionAlarm"), std::string::npos);
  EXPECT_NE(xml.find("Name=\"State\" Value=\"true\""), std::string::npos);
  EXPECT_NE(xml.find("<tt:Time>2026-12-18T01:00:00Z</tt:Time>"), std::string::npos);
  e.topic = Topic::kDigitalInput;
  e.state = false;
  e.startState = true;
  const auto alarm = EventResultXml(e);
  EXPECT_NE(alarm.find("tns1:Device/Trigger/DigitalInput"), std::string::npos);
  EXPECT_NE(alarm.find("Name=\"LogicalState\" Value=\"false\""), std::string::npos);
  EXPECT_NE(alarm.find("<tt:StartStateEvent>true</tt:StartStateEvent>"), std::string::npos);
}

// From 106 the replay begins at 105, two keyframe intervals of 2.5 s after the data starts at 100.
// A start in the gap moves on to 300, and a replay from 150 to 350 stops at 200 instead of
// crossing the gap. From 200 to 300 nothing plays, as 200 is already outside the first range and
// the second begins just where the request ends.
TEST(ReplayPlan, StartsAtAKeyframeOfTheRangeAndEndsAtTheDataOrTheRequest) {
  RecordingConfig r;
  r.data = {{kDay + 100, kDay + 200}, {kDay + 300, kDay + 400}};
  VideoConfig v;
  v.fps = 10;
  v.keyframeInterval = 25;  // 2.5 s
  const double d = static_cast<double>(kDay);
  const struct {
    double from;
    std::optional<double> to;
    std::optional<std::pair<double, double>> played;
  } cases[] = {
      {d + 106, d + 150, std::pair{d + 105, d + 150}},
      {d + 100, std::nullopt, std::pair{d + 100, d + 200}},
      {d + 150, d + 350, std::pair{d + 150, d + 200}},
      {d + 250, d + 350, std::pair{d + 300, d + 350}},
      {d + 50, d + 99, std::nullopt},
      {d + 200, d + 300, std::nullopt},
      {d + 400, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto w = PlanReplay(r, v, c.from, c.to);
    // Stops the test on a mismatch, so past the check below both windows exist and can be
    // compared.
    ASSERT_EQ(w.has_value(), c.played.has_value()) << c.from - d;
    if (!w) continue;
    EXPECT_DOUBLE_EQ(w->start, c.played->first) << c.from - d;
    EXPECT_DOUBLE_EQ(w->end, c.played->second) << c.from - d;
  }
}

// A day and two hours are 86400 + 7200 = 93600 seconds, and half a second is cut to 0. A year is
// refused, as are "PT" with no amount and "10S" without the leading P.
TEST(UtcTime, ReadsDurations) {
  const struct {
    const char* text;
    std::optional<std::int64_t> seconds;
  } durations[] = {
      {"PT10S", 10},         {"PT1M", 60},         {"P1DT2H", 93600},     {"PT0.5S", 0},
      {"P1Y", std::nullopt}, {"PT", std::nullopt}, {"10S", std::nullopt},
  };
  for (const auto& t : durations) EXPECT_EQ(ParseDuration(t.text), t.seconds) << t.text;
}

}  // namespace
}  // namespace onvif_sim
