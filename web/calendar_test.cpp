/*
 * Checks how a piece's name becomes a mask of the hours it covers, and how BuildCalendar and
 * CalendarJson turn such masks into rows and text. Names and pieces are given as plain values, so
 * no disk, database or log takes part.
 */
#include "web/calendar.h"

#include <gtest/gtest.h>

namespace web {
namespace {

// Both ends count: Hours(8, 9) is 256 + 512 = 768. Bits 0 to 23 are the hours of a day.
constexpr std::uint32_t Hours(int from, int to) {
  std::uint32_t mask = 0;
  for (int hour = from; hour <= to; ++hour) mask |= 1u << hour;
  return mask;
}

TEST(CalendarTest, HoursAPieceCovers) {
  struct Case {
    const char* day;
    const char* name;
    std::uint32_t hours;
  };
  // The end is exclusive, so 08:00 to 09:00 marks hour 8 only, yet a piece of no length still
  // marks its hour. A piece past midnight is cut at the end of its own day, and a name that makes
  // no sense covers nothing.
  const Case cases[] = {
      {"20270101", "20270101080000-20270101093000-2.mp4", Hours(8, 9)},
      {"20270101", "20270101080000-20270101090000-2.mp4", Hours(8, 8)},  // ends on the hour
      {"20270101", "20270101081500-20270101081600-0.mp4", Hours(8, 8)},
      {"20270101", "20270101080000-20270101080000-0.mp4", Hours(8, 8)},
      {"20270101", "20270101233000-20270102003000-2.mp4", Hours(23, 23)},  // past midnight
      {"20270101", "20270101000000-20270101235959-1.mp4", Hours(0, 23)},
      {"20270102", "20270101080000-20270101090000-2.mp4", 0},  // another day's piece
      {"20270101", "20270101090000-20270101080000-2.mp4", 0},  // ends before it starts
      {"20270101", "20270101250000-20270101260000-2.mp4", 0},
      {"20270101", "2027010108-2027010109-2.mp4", 0},
      {"20270101", "notes.txt", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(HoursOfPiece(c.day, c.name), c.hours) << c.name;
}

TEST(CalendarTest, RowsJoinThePiecesOfAChannel) {
  std::vector<PieceFile> pieces = {
      {'D', "20270101", "Gate", "CAM 1", "20270101080000-20270101090000-2.mp4", 1, true},
      {'E', "20270101", "Gate", "CAM 1", "20270101130000-20270101133000-0.mp4", 1, true},
      {'D', "20270102", "Gate", "CAM 1", "20270102100000-20270102103000-0.mp4", 1, true},
      {'D', "20270101", "Gate", "CAM 2", "20270101080000-20270101090000-2.mp4", 1, true},
  };
  const auto rows = BuildCalendar(pieces);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].channel, "CAM 1");
  // Pieces on D and E join in one row: a row stands for a server and channel, not for a drive.
  EXPECT_EQ(rows[0].hours.at("20270101"), Hours(8, 8) | Hours(13, 13));  // both drives
  EXPECT_EQ(rows[0].hours.at("20270102"), Hours(10, 10));
  EXPECT_EQ(rows[1].channel, "CAM 2");
  // The whole text is compared, so it also shows that missing, offsite and released are left out
  // when there are none. The days keep the order they are given in.
  EXPECT_EQ(
      CalendarJson({"20270102", "20270101"}, {rows[1]}),
      R"({"days":["20270102","20270101"],"rows":[{"server":"Gate","channel":"CAM 2","hours":{"20270101":256}}]})");
}

}  // namespace
}  // namespace web
