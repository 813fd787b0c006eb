// onvif-check: proves that the backup day of ONVIF recorders is complete
// (onvif_pieces.h). With --play the shortest piece is played through Revue's
// player object and the MP4 player library.
//
//   onvif-check --folder PROGRAM_FOLDER --sim-config FILE --day YYYY-MM-DD [--play 1]
#include <cstdio>
#include <cstring>
#include <string>

#include "ctl/plan_editing.h"
#include "e2e/backup_day.h"
#include "e2e/onvif_pieces.h"
#include "simulators/onvif_sim/config_file.h"

int main(int argc, char** argv) {
  std::string folder, simConfig, dayText;
  bool play = false;
  // Arguments are read as pairs of name and value; a pair with an unknown name is passed over.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--folder")) folder = argv[i + 1];
    if (!std::strcmp(argv[i], "--sim-config")) simConfig = argv[i + 1];
    if (!std::strcmp(argv[i], "--day")) dayText = argv[i + 1];
    if (!std::strcmp(argv[i], "--play")) play = !std::strcmp(argv[i + 1], "1");
  }
  auto date = ctl::ParseDate(dayText);
  if (folder.empty() || simConfig.empty() || !date) {
    std::fprintf(stderr,
                 "usage: onvif-check --folder PROGRAM_FOLDER --sim-config FILE --day YYYY-MM-DD "
                 "[--play 1]\n");
    return 2;
  }
  std::string error;
  auto recorders = onvif_sim::LoadConfigFile(simConfig, error);
  if (!recorders) {
    std::fprintf(stderr, "onvif-check: %s: %s\n", simConfig.c_str(), error.c_str());
    return 1;
  }
  // The simulator's configuration says what was recorded; the database and the drives opened here
  // say what was planned and stored.
  const auto backupDay = e2e::OpenBackupDay("onvif-check", folder, *date);
  if (!backupDay) return 1;

  // One tally serves all recorders, so shortestPiece is the shortest valid piece of the whole day.
  e2e::OnvifTally tally;
  for (const auto& recorder : *recorders) {
    persistence::BackupPlan plan;
    if (!e2e::LoadStoredPlan("onvif-check", *backupDay, recorder.name, &plan)) return 1;
    e2e::CheckOnvifRecorder(recorder, plan, backupDay->passDay, backupDay->drives, &tally);
  }
  std::printf("%d of %d planned ONVIF pieces valid MP4 of the planned length; %d fault(s)\n",
              tally.valid, tally.expected, tally.faults);
  // Starts true so that playback does not affect the exit status when it was not asked for. With
  // no valid piece to play, the status is 1 anyway, because either faults is above zero or
  // expected is zero.
  bool played = true;
  if (play && !tally.shortestPiece.empty()) played = e2e::PlaysInRevue(tally.shortestPiece);
  return tally.faults == 0 && tally.expected > 0 && played ? 0 : 1;
}
