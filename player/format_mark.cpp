/*
 * Chooses a player library by looking for known byte sequences near the start of a recording.
 * DetectFormatMark tries its rules one after another over the whole searched range, and only when
 * none matches does it test for a plain MP4 header.
 */
#include "player/format_mark.h"

#include <algorithm>
#include <array>
#include <span>

namespace player {
namespace {

// The span only refers to its bytes, so a mark must be an array that outlives the rule table.
struct MarkRule {
  std::span<const std::uint8_t> mark;
  PlayerKind kind;
};

constexpr std::array<std::uint8_t, 4> k4HKH = {0x34, 0x48, 0x4B, 0x48};
constexpr std::array<std::uint8_t, 4> k4MSH = {0x34, 0x4D, 0x53, 0x48};
constexpr std::array<std::uint8_t, 4> kIMKH = {0x49, 0x4D, 0x4B, 0x48};
constexpr std::array<std::uint8_t, 19> kMPG4 = {0x00, 0x00, 0x01, 0xC6, 0x4D, 0x50, 0x47,
                                                0x34, 0x01, 0x00, 0x19, 0x20, 0xA1, 0x07,
                                                0x00, 0x60, 0x01, 0x20, 0x01};
constexpr std::array<std::uint8_t, 4> kNVM4 = {0x4E, 0x56, 0x4D, 0x34};
constexpr std::array<std::uint8_t, 5> kDAHUA = {0x44, 0x41, 0x48, 0x55, 0x41};

// The last byte that a mark may occupy is the 511th.
constexpr std::size_t kSearchedBytes = 511;

// Backups pulled from standard recorders are plain MP4 files: a box of at
// least its own 8-byte header, of type ftyp, first.
bool StartsWithFtypBox(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return false;
  // The size is stored with its highest byte first: 00 00 00 1C is 28.
  const std::uint32_t boxSize = (std::uint32_t{data[0]} << 24) | (std::uint32_t{data[1]} << 16) |
                                (std::uint32_t{data[2]} << 8) | data[3];
  return boxSize >= 8 && std::equal(data + 4, data + 8, "ftyp");
}

}  // namespace

PlayerKind DetectFormatMark(const std::uint8_t* data, std::size_t size) {
  // Order decides between several marks: an earlier rule wins even if a later rule's mark stands
  // nearer the start.
  static const std::array<MarkRule, 6> kRules = {{
      {k4HKH, PlayerKind::PlayCtrl},
      {k4MSH, PlayerKind::PlayCtrl},
      {kIMKH, PlayerKind::PlayCtrl},
      {kMPG4, PlayerKind::Mp4Play},
      {kNVM4, PlayerKind::NVPlayM4},
      {kDAHUA, PlayerKind::DhPlay},
  }};
  const std::span<const std::uint8_t> searched(data, std::min(size, kSearchedBytes));
  for (const MarkRule& rule : kRules) {
    if (std::search(searched.begin(), searched.end(), rule.mark.begin(), rule.mark.end()) !=
        searched.end()) {
      return rule.kind;
    }
  }
  if (StartsWithFtypBox(data, size)) return PlayerKind::Mp4Play;
  return PlayerKind::None;
}

}  // namespace player
