// Which player library a recording needs, from the format marks in its
// first bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace player {

enum class PlayerKind : std::uint8_t {
  None = 0,
  PlayCtrl = 1,  // PlayCtrl.dll, PlayM4_
  DhPlay = 2,    // dhplay.dll, PLAY_
  NVPlayM4 = 3,  // NVPlayM4.dll, NVPlayM4_
  Mp4Play = 4,   // ZRA_MP4Play.dll, MP4Play_
};

// Bytes read from the start of a file to choose its library.
constexpr std::size_t kFormatMarkBytes = 512;

// The kind of the first rule whose mark lies wholly within the first 511
// bytes of data (4HKH, 4MSH, IMKH, the MPG4 sequence, NVM4, DAHUA, in this
// order); failing those, Mp4Play for a plain ISO base-media file (an ftyp
// box at the start); None otherwise.
PlayerKind DetectFormatMark(const std::uint8_t* data, std::size_t size);

}  // namespace player
