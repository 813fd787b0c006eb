/*
 * Checks the field conversions against fixed tables of inputs and expected results, fallbacks
 * included. The functions work on plain values, so no dialog or engine is built. A failing table
 * row prints its input, which identifies the case.
 */
#include "config_ui/server_fields.h"

#include <gtest/gtest.h>

#include <cstring>

namespace config_ui {
namespace {

TEST(ServerFields, DeviceTypeItemsMapBothWays) {
  // A separate copy of the order: rearranging the table in the tested code makes this test fail.
  const std::uint16_t stored[] = {0, 1, 4, 2, 3, 5};
  for (int item = 0; item < kDeviceTypeItems; ++item) {
    EXPECT_EQ(DeviceTypeForItem(item), stored[item]) << item;
    EXPECT_EQ(ItemForDeviceType(stored[item]), item) << item;
  }
  EXPECT_EQ(ItemForDeviceType(2), 3);  // QX5000 shows as the fourth item
  EXPECT_EQ(ItemForDeviceType(5), 5);  // ONVIF comes last
  EXPECT_EQ(ItemForDeviceType(77), 0);
  EXPECT_EQ(DeviceTypeForItem(-1), 0);
}

TEST(ServerFields, PortTextReadsLikeAtoiInSixteenBits) {
  struct Case {
    const char* text;
    std::uint16_t port;
  };
  // In the last row 99999999999 leaves 1215752191 modulo 2^32, whose low 16 bits are 59391.
  const Case cases[] = {
      {"8000", 8000},   {"12ab", 12},
      {"ab12", 0},      {"", 0},
      {"65535", 65535}, {"65536", 0},
      {"65537", 1},     {" 37", 37},
      {"+5", 5},        {"-1", 65535},
      {"0080", 80},     {"99999999999", static_cast<std::uint16_t>(99999999999ull & 0xFFFFFFFFu)},
  };
  for (const Case& c : cases) EXPECT_EQ(ParsePortText(c.text), c.port) << c.text;
}

TEST(ServerFields, CopyToFieldCutsToFitTheTerminator) {
  char field[8];
  // The filler exposes stale bytes: field[7] is 0 later only if the copy clears the tail behind
  // "abc".
  std::memset(field, 'x', sizeof field);
  CopyToField(field, sizeof field, "abc");
  EXPECT_STREQ(field, "abc");
  EXPECT_EQ(field[7], 0);
  CopyToField(field, sizeof field, "abcdefghij");
  EXPECT_STREQ(field, "abcdefg");
}

TEST(ServerFields, StoredChoiceSelectsItemOrFirst) {
  struct Case {
    const char* text;
    int items;
    int item;
  };
  const Case cases[] = {{"", 4, 0},   {"2", 4, 2}, {"3", 4, 3}, {"7", 4, 0}, {"4", 4, 0},
                        {"-1", 4, 0}, {"1", 2, 1}, {"2", 2, 0}, {"x", 2, 0}, {"1abc", 2, 1}};
  for (const Case& c : cases) EXPECT_EQ(ItemForStoredChoice(c.text, c.items), c.item) << c.text;
}

}  // namespace
}  // namespace config_ui
