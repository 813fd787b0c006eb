// Test fixture: a small playable recording, the way the player libraries
// read one: a stream header holding a format mark, then a video stream
// (MPEG-4 unless asked otherwise) in a container (MP4 unless asked otherwise).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace players::testing {

struct RecordingParams {
  int width = 160;
  int height = 120;
  int framesPerSecond = 25;
  int frames = 50;
  // Frame i is filled with colours[i * colours.size() / frames], as
  // 0xRRGGBB.
  std::vector<std::uint32_t> colours = {0xFF0000, 0x0000FF};
  // Container format and video encoder, by their FFmpeg names.
  std::string container = "mp4";
  std::string codec = "mpeg4";
  // The last frame comes this much later than its place: a gap in the
  // recording.
  std::int64_t lastFrameDelayMs = 0;
};

// Writes the recording to a host path; the mark is placed at the start of
// the stream header. False when encoding fails.
bool WriteRecording(const std::string& hostPath, const std::string& mark,
                    const RecordingParams& params = {});

// Marks that choose each library.
std::string PlayCtrlMark();  // "IMKH"
std::string DhPlayMark();    // "DAHUA"
std::string NVPlayM4Mark();  // "NVM4"
std::string Mp4PlayMark();   // the 19-byte MPG4 sequence

}  // namespace players::testing
