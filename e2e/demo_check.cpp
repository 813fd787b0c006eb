// demo-check: proves that a backup day is complete. For every recording that
// a recorder-sim configuration serves on the day, it cuts the pieces the
// stored plan selects, finds each under its name on one of the drives and
// compares its bytes with what the simulator serves for that range. Files
// that no piece explains (partial downloads, duplicates) count as faults.
// Then it opens every piece through the player library that its format mark
// selects and has its first and its last frame drawn. With --onvif-config
// the pieces of onvif-sim's recorders are checked too (onvif_pieces.h).
//
//   demo-check --folder PROGRAM_FOLDER --sim-config FILE --day YYYY-MM-DD
//              [--video-cache FOLDER]   (the simulator's, to encode nothing again)
//              [--onvif-config FILE]
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "ctl/plan_editing.h"
#include "e2e/backup_day.h"
#include "e2e/onvif_pieces.h"
#include "e2e/piece_playback.h"
#include "engine/backup_plan.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/local_time.h"
#include "platform/paths.h"
#include "platform/version.h"
#include "simulators/onvif_sim/config_file.h"
#include "simulators/recorder_sim/config_file.h"
#include "simulators/recorder_sim/video_recording.h"
#include "storage/backup_file_name.h"

namespace {

// expected and exact count planned pieces, while faults also takes in files that no plan explains,
// so exact and faults can add up to more than expected: 10 pieces with 9 exact and 2 stray files
// give 10, 9 and 3.
struct Tally {
  int expected = 0;
  int exact = 0;
  int faults = 0;
  std::vector<std::string> pieces;  // Windows paths of the exact ones
};

// An unnamed channel gets its name from its zero-based index: index 0 becomes "CAM 1". The name
// decides which folder is searched, so it has to match the one the backup used.
std::string ChannelName(const recorder_sim::ChannelConfig& channel, int index) {
  return channel.name.empty() ? "CAM " + std::to_string(index + 1) : channel.name;
}

// Takes a host path, so Windows paths go through platform::MapPath first. A file that cannot be
// opened gives an empty vector, not an error.
std::vector<std::uint8_t> ReadHostFile(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Works from the plan to the disk: the segments chosen from each served file give the file names
// to look for and the byte ranges to compare, and once all names are known the folders are
// searched for files left over.
void CheckChannel(const recorder_sim::RecorderConfig& recorder, int ch,
                  const persistence::BackupPlan& plan, platform::CalendarTime passDay,
                  const std::vector<platform::DriveMapEntry>& drives, Tally* tally) {
  const auto& channel = recorder.channels[ch];
  const std::string name = ChannelName(channel, ch);
  const std::string day = storage::DayText(passDay);
  std::set<std::string> explained;
  for (const auto& file : channel.files) {
    std::vector<engine::Segment> segments;
    // One served file can yield several segments or none. With none it adds nothing to expected or
    // explained.
    engine::SelectSegments(plan, ch, file.recordType, file.start, file.end, passDay, &segments);
    const auto fileStart = platform::SystemTimeToTime(file.start);
    for (const auto& segment : segments) {
      const auto start = platform::SystemTimeToTime(segment.start);
      const auto end = platform::SystemTimeToTime(segment.end);
      const std::string fileName =
          storage::BackupFileName(start, end, static_cast<int>(segment.cellValue), false);
      ++tally->expected;
      // The name is noted whatever the search finds, so a wrong or doubled piece is one fault here
      // and is not counted again as an unexpected file.
      explained.insert(fileName);
      // The range is given as offsets from the start of the served file: for a file from 08:00:00
      // and a segment from 09:00:00 to 09:29:59 they are 3600 and 5399. Without a result exact
      // stays false and the piece becomes a fault.
      auto expected = recorder_sim::ExpectedPlaybackBytes(file, start - fileStart, end - fileStart);
      int copies = 0;
      bool exact = false;
      std::string found;
      for (const auto& drive : drives) {
        std::string path =
            e2e::ChannelFolder(drive.letter, day, recorder.name, name) + "\\" + fileName;
        if (!platform::FileExists(path)) continue;
        ++copies;
        // exact and found hold the result for the last copy met. That is enough, since a piece
        // passes with a single copy alone.
        exact = expected && ReadHostFile(platform::MapPath(path)) == *expected;
        found = path;
      }
      if (copies == 1 && exact) {
        ++tally->exact;
        tally->pieces.push_back(found);
      } else {
        ++tally->faults;
        std::printf("  MISSING OR WRONG  %s / %s / %s (%d copies%s)\n", recorder.name.c_str(),
                    name.c_str(), fileName.c_str(), copies,
                    copies && !exact ? ", bytes differ" : "");
      }
    }
  }
  // Needs the names of all the channel's pieces, so it has to run after the loop over the files.
  tally->faults += e2e::CountUnexpectedFiles(drives, day, recorder.name, name, explained);
}

}  // namespace

constexpr const char* kHelp =
    "Usage: demo-check --folder PROGRAM_FOLDER --sim-config FILE --day YYYY-MM-DD\n"
    "                  [--video-cache DIR] [--onvif-config FILE]\n"
    "Check that a backed-up day is complete: every piece the stored plans select\n"
    "from what the simulated recorders of FILE serve on the day must be on one of\n"
    "the drives with exactly the simulator's bytes, no other file may be there, and\n"
    "every piece must play from its first frame to its last.\n"
    "\n"
    "  --folder DIR       the program folder of the engine that made the backup\n"
    "  --sim-config FILE  the recorder-sim configuration the recorders ran with\n"
    "  --day YYYY-MM-DD   the day to check\n"
    "  --video-cache DIR  the simulator's cache of encoded videos, shared with it\n"
    "  --onvif-config FILE  also check the pieces of onvif-sim's recorders in FILE\n"
    "  --help             print this help and exit\n"
    "  --version          print the version and exit\n"
    "\n"
    "Exit status: 0 when every piece is there and nothing else, 1 otherwise, 2 for\n"
    "a wrong command line.\n";

int main(int argc, char** argv) {
  std::string folder, simConfig, dayText, onvifConfig;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (!std::strcmp(argv[i], "--version")) {
      std::printf("demo-check (Recolta) %s\n", RECOLTA_VERSION);
      return 0;
    }
    // Declared inside the loop, so SetVideoCacheFolder is called just in the round that read
    // --video-cache; the other options land in strings that outlive the loop.
    std::string videoCache;
    std::string* value = !std::strcmp(argv[i], "--folder")         ? &folder
                         : !std::strcmp(argv[i], "--sim-config")   ? &simConfig
                         : !std::strcmp(argv[i], "--day")          ? &dayText
                         : !std::strcmp(argv[i], "--video-cache")  ? &videoCache
                         : !std::strcmp(argv[i], "--onvif-config") ? &onvifConfig
                                                                   : nullptr;
    // The test for a following value comes before the index moves on, so an option at the end of
    // the line is reported by its own name.
    if (value == nullptr || i + 1 >= argc) {
      std::fprintf(stderr, "demo-check: unexpected argument %s (see demo-check --help)\n", argv[i]);
      return 2;
    }
    *value = argv[++i];
    if (!videoCache.empty()) recorder_sim::SetVideoCacheFolder(videoCache);
  }
  auto date = ctl::ParseDate(dayText);
  if (folder.empty() || simConfig.empty() || !date) {
    std::fprintf(stderr,
                 "Usage: demo-check --folder PROGRAM_FOLDER --sim-config FILE --day YYYY-MM-DD "
                 "[--video-cache FOLDER]\n");
    return 2;
  }
  std::string error;
  auto recorders = recorder_sim::LoadConfigFile(simConfig, error);
  if (!recorders) {
    std::fprintf(stderr, "demo-check: %s: %s\n", simConfig.c_str(), error.c_str());
    return 1;
  }
  const auto backupDay = e2e::OpenBackupDay("demo-check", folder, *date);
  if (!backupDay) return 1;
  const platform::CalendarTime passDay = backupDay->passDay;
  const auto& drives = backupDay->drives;

  Tally tally;
  for (const auto& recorder : *recorders) {
    persistence::BackupPlan plan;
    // A recorder without a stored plan ends the check at once, before any totals are printed.
    if (!e2e::LoadStoredPlan("demo-check", *backupDay, recorder.name, &plan)) return 1;
    // The engine writes the recorder's channel count into the plan at login.
    plan.channelCount = static_cast<std::uint8_t>(recorder.channels.size());
    for (int ch = 0; ch < static_cast<int>(recorder.channels.size()); ++ch)
      CheckChannel(recorder, ch, plan, passDay, drives, &tally);
  }
  std::printf("%d of %d planned pieces on disk with the exact bytes; %d fault(s)\n", tally.exact,
              tally.expected, tally.faults);
  // A day with nothing planned fails too, as zero faults in zero pieces prove nothing. Past this
  // line tally.pieces holds each planned piece and is not empty, so the playback result below
  // cannot be 0 of 0.
  if (tally.faults != 0 || tally.expected == 0) return 1;

  if (!onvifConfig.empty()) {
    auto onvifRecorders = onvif_sim::LoadConfigFile(onvifConfig, error);
    if (!onvifRecorders) {
      std::fprintf(stderr, "demo-check: %s: %s\n", onvifConfig.c_str(), error.c_str());
      return 1;
    }
    // The ONVIF pieces have a tally of their own and are not added to tally.pieces, so the
    // playback below covers the recorder-sim pieces.
    e2e::OnvifTally onvif;
    for (const auto& recorder : *onvifRecorders) {
      persistence::BackupPlan plan;
      if (!e2e::LoadStoredPlan("demo-check", *backupDay, recorder.name, &plan)) return 1;
      e2e::CheckOnvifRecorder(recorder, plan, passDay, drives, &onvif);
    }
    std::printf("%d of %d planned ONVIF pieces valid MP4 of the planned length; %d fault(s)\n",
                onvif.valid, onvif.expected, onvif.faults);
    if (onvif.faults != 0 || onvif.expected == 0) return 1;
  }

  const player::CPlayerLibraries libraries;
  int playing = 0;
  for (const std::string& piece : tally.pieces) {
    const e2e::PieceResult r = e2e::PlayFirstAndLastFrame(libraries, piece);
    // A piece that does not play is reported and the loop goes on, so one run names all of them.
    if (r.plays) {
      ++playing;
    } else {
      std::printf("  DOES NOT PLAY  %s: %s\n", piece.c_str(), r.why.c_str());
    }
  }
  std::printf("%d of %zu pieces play\n", playing, tally.pieces.size());
  return playing == static_cast<int>(tally.pieces.size()) ? 0 : 1;
}
