// The host's side of the alerts: the alerter built from Alerts.ini, the
// engine's facts turned into its events, and the mark that tells, at the
// next start, that the engine ended without being stopped.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "alerts/alerter.h"

namespace host {

// The alerter of the data folder's Alerts.ini; nullptr when no channel is
// set up, or, with *problem, when the file cannot be used.
std::unique_ptr<alerts::Alerter> StartAlerts(alerts::Alerter::Log log, std::string* problem);

// The engine's fact as an event; nullopt for a kind the alerts do not know.
std::optional<alerts::AlertEvent> EventOfFact(const char* kind, const char* recorder,
                                              const char* text, int problem, long value);

// A file in the data folder that lives while the engine runs. Made by
// Begin, removed by End; one still there at Begin was left by a run that
// did not end.
class RunMark {
 public:
  explicit RunMark(std::string hostPath) : path_(std::move(hostPath)) {}
  // Whether the last run ended without End.
  bool Begin();
  void End();

 private:
  std::string path_;
};

// Host path of the run mark in the data folder.
std::string RunMarkPath();

}  // namespace host
