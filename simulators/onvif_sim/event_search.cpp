/*
 * Derives ONVIF events from the configured ranges instead of keeping a log. FindEvents turns each
 * recording in scope into state changes through Changes, keeps those within the query, sorts them,
 * and puts the start states worked out by StateBefore in front. EventResultXml then writes one
 * found event as the body of a result. Nothing is kept between calls, so the same query on the
 * same configuration gives the same list.
 */
#include "simulators/onvif_sim/event_search.h"

#include <algorithm>

#include "platform/utc_text.h"
#include "simulators/onvif_sim/soap.h"
#include "simulators/onvif_sim/utc_time.h"

namespace onvif_sim {

namespace {

struct Change {
  std::int64_t time;
  Topic topic;
  bool state;
};

// Every state change of one recording, unordered.
std::vector<Change> Changes(const RecordingConfig& r) {
  std::vector<Change> out;
  for (const auto& i : r.data) {
    for (Topic t : {Topic::kTrackData, Topic::kRecordingState}) {
      out.push_back({i.start, t, true});
      out.push_back({i.end, t, false});
    }
  }
  for (const auto& e : r.events) {
    const Topic t = e.kind == EventKind::kMotion ? Topic::kMotion : Topic::kDigitalInput;
    out.push_back({e.when.start, t, true});
    out.push_back({e.when.end, t, false});
  }
  return out;
}

// The state just before instant t.
bool StateBefore(const RecordingConfig& r, Topic topic, std::int64_t t) {
  auto inside = [t](const Interval& i) { return i.start < t && t <= i.end; };
  if (topic == Topic::kTrackData || topic == Topic::kRecordingState) {
    return std::any_of(r.data.begin(), r.data.end(), inside);
  }
  const EventKind kind = topic == Topic::kMotion ? EventKind::kMotion : EventKind::kAlarm;
  return std::any_of(r.events.begin(), r.events.end(),
                     [&](const Event& e) { return e.kind == kind && inside(e.when); });
}

}  // namespace

std::vector<FoundEvent> FindEvents(const DeviceConfig& config, const EventQuery& query) {
  // An end point equal to the start point searches forwards and matches that single instant.
  const bool backwards = query.endPoint && *query.endPoint < query.startPoint;
  std::vector<FoundEvent> starts;
  std::vector<FoundEvent> found;
  for (std::size_t index : query.recordings) {
    // The index is not checked here, so the query must hold only indexes of existing recordings.
    const auto& r = config.recordings[index];
    if (query.includeStartState) {
      // Four start states per recording, in this order, whether or not the recording has any such
      // events.
      for (Topic t :
           {Topic::kTrackData, Topic::kRecordingState, Topic::kMotion, Topic::kDigitalInput}) {
        starts.push_back({query.startPoint, index, t, StateBefore(r, t, query.startPoint), true});
      }
    }
    for (const auto& c : Changes(r)) {
      // Both ends are inclusive in either direction. Backwards the start point is the later one,
      // so the comparisons swap.
      const bool inRange =
          backwards ? c.time <= query.startPoint && c.time >= *query.endPoint
                    : c.time >= query.startPoint && (!query.endPoint || c.time <= *query.endPoint);
      if (inRange) found.push_back({c.time, index, c.topic, c.state, false});
    }
  }
  // Ties keep recording order; at one instant an end comes before a start,
  // so touching intervals read as a change rather than an overlap.
  std::stable_sort(found.begin(), found.end(),
                   [backwards](const FoundEvent& a, const FoundEvent& b) {
                     if (a.time != b.time) return backwards ? a.time > b.time : a.time < b.time;
                     if (a.recording != b.recording) return a.recording < b.recording;
                     // Backwards the states swap as well, so a touching pair reads as the mirror
                     // image of the forward search. Recordings at the same instant stay in
                     // ascending order both ways.
                     return backwards ? a.state > b.state : a.state < b.state;
                   });
  starts.insert(starts.end(), found.begin(), found.end());
  // The limit counts start states too: two recordings give eight, so a limit of 10 leaves room for
  // two changes. A limit of 0 is still a limit and gives an empty list.
  if (query.maxMatches && starts.size() > *query.maxMatches) starts.resize(*query.maxMatches);
  return starts;
}

std::string EventResultXml(const FoundEvent& e) {
  const std::string value = e.state ? "true" : "false";
  const std::string n = std::to_string(e.recording + 1);
  std::string topic, source, data;
  // Each case sets topic, source and data together; a new Topic without a case would produce a
  // message with all three empty.
  switch (e.topic) {
    case Topic::kTrackData:
      topic = "tns1:RecordingHistory/Track/State";
      source = "<tt:SimpleItem Name=\"RecordingToken\" Value=\"" + RecordingToken(e.recording) +
               "\"/><tt:SimpleItem Name=\"Track\" Value=\"" + TrackToken(e.recording) + "\"/>";
      data = "<tt:SimpleItem Name=\"IsDataPresent\" Value=\"" + value + "\"/>";
      break;
    case Topic::kRecordingState:
      topic = "tns1:RecordingHistory/Recording/State";
      source =
          "<tt:SimpleItem Name=\"RecordingToken\" Value=\"" + RecordingToken(e.recording) + "\"/>";
      data = "<tt:SimpleItem Name=\"IsRecording\" Value=\"" + value + "\"/>";
      break;
    case Topic::kMotion:
      topic = "tns1:VideoSource/MotionAlarm";
      source = "<tt:SimpleItem Name=\"Source\" Value=\"" + SourceToken(e.recording) + "\"/>";
      data = "<tt:SimpleItem Name=\"State\" Value=\"" + value + "\"/>";
      break;
    case Topic::kDigitalInput:
      topic = "tns1:Device/Trigger/DigitalInput";
      source = "<tt:SimpleItem Name=\"InputToken\" Value=\"DigitalInput" + n + "\"/>";
      data = "<tt:SimpleItem Name=\"LogicalState\" Value=\"" + value + "\"/>";
      break;
  }
  // The one time serves both as the result's time and as the message's UtcTime.
  const std::string time = platform::UtcDateTimeText(e.time);
  return "<tt:RecordingToken>" + RecordingToken(e.recording) +
         "</tt:RecordingToken><tt:TrackToken>" + TrackToken(e.recording) +
         "</tt:TrackToken><tt:Time>" + time +
         "</tt:Time><tt:Event><wsnt:Topic "
         "Dialect=\"http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet\">" +
         topic + "</wsnt:Topic><wsnt:Message><tt:Message UtcTime=\"" + time +
         "\" PropertyOperation=\"" + (e.startState ? "Initialized" : "Changed") + "\"><tt:Source>" +
         source + "</tt:Source><tt:Data>" + data +
         "</tt:Data></tt:Message></wsnt:Message></tt:Event><tt:StartStateEvent>" +
         (e.startState ? "true" : "false") + "</tt:StartStateEvent>";
}

}  // namespace onvif_sim
