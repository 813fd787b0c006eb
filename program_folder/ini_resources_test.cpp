/*
 * Tests number parsing on plain strings, and the INI readers on a real ControlPos.ini that the
 * fixture writes to a temporary folder for each test. The file mixes well-formed, short,
 * out-of-range, empty and overlong values, and the expected results show which of them are
 * rejected, defaulted or cut.
 */
#include "program_folder/ini_resources.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/testing/test_folder.h"

namespace program_folder {
namespace {

// Only one sign is accepted and digits must follow it directly, so "+-3" and "- 3" give 0. The
// last four cases lie past and exactly on the int limits.
TEST(LeadingInteger, ParsesLikeTheCLibrary) {
  const struct {
    const char* text;
    int value;
  } cases[] = {{"12", 12},
               {"  +7", 7},
               {"\t-15,3", -15},
               {"12abc", 12},
               {"abc", 0},
               {"", 0},
               {"-", 0},
               {"+-3", 0},
               {"- 3", 0},
               {"007", 7},
               {"99999999999", INT_MAX},
               {"-99999999999", INT_MIN},
               {"2147483647", INT_MAX},
               {"-2147483648", INT_MIN}};
  for (const auto& c : cases) EXPECT_EQ(LeadingInteger(c.text), c.value) << '"' << c.text << '"';
}

// Text between a number and the next comma is dropped: "1x2,3" gives 1, then 3. An empty field
// counts as 0, and a fifth number is ignored.
TEST(ParseNumberList, EachNumberFollowsTheFirstCommaOfTheRest) {
  const struct {
    const char* text;
    std::array<int, 4> numbers;
  } cases[] = {{"1,2,3,4", {1, 2, 3, 4}},     {"10,20", {10, 20, 0, 0}}, {"", {0, 0, 0, 0}},
               {" 5 , 6 ,7,8", {5, 6, 7, 8}}, {"1,,3,4", {1, 0, 3, 4}},  {"1x2,3", {1, 3, 0, 0}},
               {"1,2,3,4,5", {1, 2, 3, 4}},   {"-1;2,3", {-1, 3, 0, 0}}};
  for (const auto& c : cases) EXPECT_EQ(ParseNumberList<4>(c.text), c.numbers) << c.text;
}

class IniReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running without a folder.
    ASSERT_FALSE(temp_.Path().empty());
    folder_ = temp_.Path();
    file_ = folder_ + "/ControlPos.ini";
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // test reads it.
    std::ofstream(file_) << "[Revue]\r\n"
                            "DlgPos=10,20\r\n"
                            "Full=300,200,640,480\r\n"
                            "NegativeHeight=300,200,640,-5\r\n"
                            "Red=255,0,0\r\n"
                            "Mixed=12,34,56\r\n"
                            "TooRed=256,0,0\r\n"
                            "Negative=-1,0,0\r\n"
                            "Junk=12abc,3\r\n"
                            "Empty=\r\n"
                            "BackgroundColor=1,2,3\r\n"
                            "ButtonBKColor=300,0,0\r\n"
                            "ButtonGridColor=4,5,6\r\n"
                            "Long=" +
                                std::string(150, 'x') + "\r\n";
  }

  platform::testing::TestFolder temp_;
  std::string folder_;
  std::string file_;
};

// The second lookup is in lower case, so section and key names match regardless of case. "10,20"
// has no size, which leaves right = left and bottom = top. A negative height is not corrected: 200
// - 5 = 195.
TEST_F(IniReaderTest, RectangleIsPositionPlusSize) {
  EXPECT_EQ(ReadIniRect("Revue", "Full", file_), (RECT{300, 200, 940, 680}));
  EXPECT_EQ(ReadIniRect("revue", "dlgpos", file_), (RECT{10, 20, 10, 20}));
  EXPECT_EQ(ReadIniRect("Revue", "NegativeHeight", file_), (RECT{300, 200, 940, 195}));
}

// A missing key, section or file all end as empty text, which parses as four zeros.
TEST_F(IniReaderTest, MissingRectangleIsEmpty) {
  EXPECT_EQ(ReadIniRect("Revue", "Nothing", file_), RECT{});
  EXPECT_EQ(ReadIniRect("Nowhere", "DlgPos", file_), RECT{});
  EXPECT_EQ(ReadIniRect("Revue", "DlgPos", folder_ + "/missing.ini"), RECT{});
}

// Red sits in the low byte: 12, 34, 56 are 0x0C, 0x22, 0x38 and make 0x38220C. The grey 0x646464
// is 100 in each component. "12abc,3" is accepted as 12, 3, 0.
TEST_F(IniReaderTest, Colours) {
  const struct {
    const char* key;
    bool accepted;
    COLORREF color;
    COLORREF orGrey;
  } cases[] = {{"Red", true, 0x0000FF, 0x0000FF},
               {"Mixed", true, 0x38220C, 0x38220C},
               {"TooRed", false, 0, 0x646464},
               {"Negative", false, 0, 0x646464},
               {"Junk", true, RGB(12, 3, 0), RGB(12, 3, 0)},
               {"Empty", true, 0, 0},
               {"Missing", true, 0, 0}};
  for (const auto& c : cases) {
    const IniColor color = ReadIniColor("Revue", c.key, file_);
    EXPECT_EQ(color.accepted, c.accepted) << c.key;
    EXPECT_EQ(color.color, c.color) << c.key;
    EXPECT_EQ(ReadIniColorOrGrey("Revue", c.key, file_), c.orGrey) << c.key;
  }
}

TEST_F(IniReaderTest, WindowColoursReplaceRejectedOnesByGrey) {
  const WindowColors colors = ReadWindowColors("Revue", file_);
  EXPECT_EQ(colors.background, RGB(1, 2, 3));
  // The file holds 300,0,0 here, which is out of range.
  EXPECT_EQ(colors.buttonFace, RGB(100, 100, 100));
  EXPECT_EQ(colors.buttonGrid, RGB(4, 5, 6));
  EXPECT_EQ(colors.buttonOuterFrame, 0u);  // missing: black
}

// A key that is present but empty returns empty text, not the default. The 150-character value is
// cut to 99 because the 100-byte buffer also holds the NUL.
TEST_F(IniReaderTest, TextLookup) {
  EXPECT_EQ(ReadIniText("Revue", "Junk", file_), "12abc,3");
  EXPECT_EQ(ReadIniText("Revue", "Empty", file_, "default"), "");
  EXPECT_EQ(ReadIniText("Revue", "Missing", file_, "default"), "default");
  EXPECT_EQ(ReadIniText("Revue", "Missing", file_), "");
  EXPECT_EQ(ReadIniText("Revue", "Long", file_), std::string(99, 'x'));
}

// The static_assert checks the byte order by arithmetic, which a round trip alone would not:
// swapped bytes could still be read back consistently.
TEST(Rgb, ComponentsRoundTrip) {
  constexpr COLORREF c = RGB(84, 91, 205);
  static_assert(c == 84 + 256 * 91 + 65536 * 205);
  EXPECT_EQ(GetRValue(c), 84);
  EXPECT_EQ(GetGValue(c), 91);
  EXPECT_EQ(GetBValue(c), 205);
}

}  // namespace
}  // namespace program_folder
