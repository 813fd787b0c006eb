/*
 * Checks the UTC writers and the strict parser around one fixed instant. Most accepted spellings
 * must give that same instant, which shows that fractions, zones and outer blanks are handled
 * without shifting it.
 */
#include "platform/utc_text.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

constexpr std::int64_t kT = 1711848600;  // 2024-03-31T01:30:00Z

TEST(UtcText, WritesBothForms) {
  EXPECT_EQ(UtcDateTimeText(kT), "2024-03-31T01:30:00Z");
  // 3661 seconds are 1 h 1 min 1 s, so 01:30:00 becomes 02:31:01.
  EXPECT_EQ(UtcClockText(kT + 3661), "20240331T023101Z");
  EXPECT_EQ(UtcDateTimeText(0), "1970-01-01T00:00:00Z");
}

TEST(UtcText, ReadsTheFormsRecordersSend) {
  struct Case {
    const char* text;
    std::int64_t seconds;
  } cases[] = {
      {"2024-03-31T01:30:00Z", kT},         {"2024-03-31T01:30:00.250Z", kT},
      {"2024-03-31T01:30:00.9", kT},        {"2024-03-31T01:30:00", kT},
      {"2024-03-31T03:30:00+02:00", kT},    {"2024-03-30T20:30:00-05:00", kT},
      {"2024-03-31T15:30:00+14:00", kT},    {" 2024-03-31T01:30:00Z\n", kT},
      {"2024-03-30T24:00:00Z", kT - 5400},  {"2024-03-31T01:29:60Z", kT},
      {"2024-02-29T00:00:00Z", 1709164800}, {"1969-12-31T23:59:59Z", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseUtcDateTime(c.text), c.seconds) << c.text;
}

// Each is refused, not read as some nearby instant.
TEST(UtcText, RefusesWhatIsNotAnInstant) {
  // Several entries lie one step past a limit: 24:00:01, second 61, offset +14:01.
  for (const char* text : {
           "2026-02-31T08:00:00Z",  // 31 February
           "2026-02-29T00:00:00Z",  // not a leap year
           "2026-04-31T00:00:00Z",     "2024-13-31T01:30:00Z",      "2024-00-10T01:30:00Z",
           "2024-03-00T01:30:00Z",     "0000-01-01T00:00:00Z",      "2024-03-31T24:00:01Z",
           "2024-03-31T25:00:00Z",     "2024-03-31T01:60:00Z",      "2024-03-31T01:30:61Z",
           "2024-03-31T01:30:00.Z",    "2024-03-31T01:30:00+14:01", "2024-03-31T01:30:00+02:60",
           "2024-03-31T01:30:00+0200", "2024-03-31 01:30:00Z",      "2024-3-31T01:30:00Z",
           "2024-03-31T01:30:00Zjunk", "2024-03-31T01:30:00 Z",     "",
       }) {
    EXPECT_EQ(ParseUtcDateTime(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace platform
