/*
 * Checks the choice of player library on buffers built in memory, with marks placed at chosen
 * offsets. The cases cover the edge of the searched range, the order of the rules, the plain MP4
 * fallback and buffers shorter than the range.
 */
#include "player/format_mark.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace player {
namespace {

// The length is given because the text begins with zero bytes, where a plain C string would end at
// once.
const std::string kMpg4("\x00\x00\x01\xC6MPG4\x01\x00\x19\x20\xA1\x07\x00\x60\x01\x20\x01", 19);

// 512 bytes of filler with the marks placed at their offsets.
std::vector<std::uint8_t> Buffer(std::initializer_list<std::pair<std::size_t, std::string>> marks) {
  // The filler byte 0x11 occurs in none of the marks, so it can neither complete nor imitate one.
  std::vector<std::uint8_t> data(kFormatMarkBytes, 0x11);
  for (const auto& [offset, mark] : marks) {
    std::copy(mark.begin(), mark.end(), data.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  return data;
}

TEST(FormatMark, EachMarkChoosesItsLibraryAtAnyOffset) {
  struct Case {
    std::string mark;
    std::size_t offset;
    PlayerKind kind;
  };
  // Offsets count from 0, so the last usable one is 510. "DAHUA" at 506 ends exactly there and is
  // found; at 507 its last letter falls outside and nothing is.
  const Case cases[] = {
      {"4HKH", 0, PlayerKind::PlayCtrl},   {"4MSH", 100, PlayerKind::PlayCtrl},
      {"IMKH", 507, PlayerKind::PlayCtrl}, {kMpg4, 3, PlayerKind::Mp4Play},
      {"NVM4", 40, PlayerKind::NVPlayM4},  {"DAHUA", 0, PlayerKind::DhPlay},
      {"DAHUA", 506, PlayerKind::DhPlay},  {"DAHUA", 507, PlayerKind::None},
      {"NVM4", 508, PlayerKind::None},     {"MPG4", 0, PlayerKind::None},
      {"dahua", 0, PlayerKind::None},      {"IMK", 0, PlayerKind::None},
  };
  for (const Case& c : cases) {
    const auto data = Buffer({{c.offset, c.mark}});
    EXPECT_EQ(DetectFormatMark(data.data(), data.size()), c.kind) << c.mark << " at " << c.offset;
  }
}

TEST(FormatMark, EarlierRuleWinsWhereverTheMarksLie) {
  // The losing mark comes first in the data each time, so a search by position would give the
  // other answer.
  auto data = Buffer({{0, "DAHUA"}, {300, "IMKH"}});
  EXPECT_EQ(DetectFormatMark(data.data(), data.size()), PlayerKind::PlayCtrl);
  data = Buffer({{0, "NVM4"}, {200, kMpg4}});
  EXPECT_EQ(DetectFormatMark(data.data(), data.size()), PlayerKind::Mp4Play);
  data = Buffer({{0, "DAHUA"}, {10, "NVM4"}});
  EXPECT_EQ(DetectFormatMark(data.data(), data.size()), PlayerKind::NVPlayM4);
}

TEST(FormatMark, PlainIsoBaseMediaFilesGoToTheMp4Library) {
  // The literal is split because the 'f' of ftyp would otherwise be read as another hex digit of
  // \x1C. The length of 12 keeps the leading zeros.
  const std::string ftyp(
      "\x00\x00\x00\x1C"
      "ftypiso5",
      12);
  struct Case {
    std::vector<std::pair<std::size_t, std::string>> marks;
    PlayerKind kind;
  };
  const Case cases[] = {
      {{{0, ftyp}}, PlayerKind::Mp4Play},
      {{{0, ftyp}, {100, "DAHUA"}}, PlayerKind::DhPlay},  // the six marks come first
      {{{0, "IMKH"}, {64, ftyp}}, PlayerKind::PlayCtrl},  // a marked file holding MP4
      {{{64, ftyp}}, PlayerKind::None},                   // only at the start
      {{{0, std::string("\x00\x00\x00\x04"
                        "ftyp",
                        8)}},
       PlayerKind::None},  // box too small
      {{{0, std::string("\x00\x00\x00\x1C"
                        "moov",
                        8)}},
       PlayerKind::None},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> data(kFormatMarkBytes, 0x11);
    for (const auto& [offset, mark] : c.marks) {
      std::copy(mark.begin(), mark.end(), data.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    EXPECT_EQ(DetectFormatMark(data.data(), data.size()), c.kind);
  }
  // Eight bytes, the box header alone, are enough even though the box claims 28; seven are not.
  EXPECT_EQ(DetectFormatMark(reinterpret_cast<const std::uint8_t*>(ftyp.data()), 8),
            PlayerKind::Mp4Play);
  EXPECT_EQ(DetectFormatMark(reinterpret_cast<const std::uint8_t*>(ftyp.data()), 7),
            PlayerKind::None);
}

TEST(FormatMark, ShortBuffersAreSearchedAsFarAsTheyGo) {
  const std::string nvm4 = "xxNVM4";
  EXPECT_EQ(DetectFormatMark(reinterpret_cast<const std::uint8_t*>(nvm4.data()), nvm4.size()),
            PlayerKind::NVPlayM4);
  // Five bytes end at "xxNVM", one short of the mark.
  EXPECT_EQ(DetectFormatMark(reinterpret_cast<const std::uint8_t*>(nvm4.data()), 5),
            PlayerKind::None);
  EXPECT_EQ(DetectFormatMark(nullptr, 0), PlayerKind::None);
}

}  // namespace
}  // namespace player
