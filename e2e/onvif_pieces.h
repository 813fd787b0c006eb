// The check of a backed-up day of ONVIF recorders against an onvif-sim
// configuration: for every recording it serves on the day, the pieces the
// stored plan selects from the record files the device library reports
// (continuous data, motion and alarm intervals), each found under its name on
// one of the drives, a valid MP4 whose duration matches its range (from the
// keyframe it starts at) within one frame, every frame decoding. Files that no piece explains count
// as faults.
#pragma once

#include <string>
#include <vector>

#include "persistence/records.h"
#include "platform/drives.h"
#include "platform/local_time.h"
#include "simulators/onvif_sim/device_config.h"

namespace e2e {

struct OnvifTally {
  int expected = 0;
  int valid = 0;
  int faults = 0;
  std::string shortestPiece;  // host path of the shortest valid piece
  double shortestSeconds = 0;
};

// Checks one recorder's day under its stored plan, printing a line a piece.
void CheckOnvifRecorder(const onvif_sim::DeviceConfig& recorder, persistence::BackupPlan plan,
                        platform::CalendarTime passDay,
                        const std::vector<platform::DriveMapEntry>& drives, OnvifTally* tally);

// Plays the first seconds of a piece through the player object Revue uses.
bool PlaysInRevue(const std::string& path);

}  // namespace e2e
