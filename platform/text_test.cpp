/*
 * Table-driven checks of the shared text rules: trimming, ASCII-only case folding and header
 * splitting. The cases centre on the edges, such as text of blanks only, bytes above 127 and lines
 * that give no field.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Text, TrimDropsTheBlanksAtBothEndsOnly) {
  struct Case {
    std::string_view text, trimmed;
  } cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  a b\t", "a b"},
      {"\r\nvalue\r\n", "value"},
      {"x", "x"},
      // Bytes above 127 are text, whatever a locale would say.
      {"\xA0name\xA0", "\xA0name\xA0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Trim(c.text), c.trimmed) << '"' << c.text << '"';
}

TEST(Text, CaseIsFoldedInAsciiOnly) {
  EXPECT_EQ(Lower("Content-LENGTH"), "content-length");
  EXPECT_EQ(Lower("\xC4\xD6"), "\xC4\xD6");
  EXPECT_TRUE(SameTextIgnoringCase("System", "sYSTEM"));
  EXPECT_FALSE(SameTextIgnoringCase("System", "Systems"));
  // In Latin-1 these two bytes are the upper and lower case of one letter; they must still differ.
  EXPECT_FALSE(SameTextIgnoringCase("\xC4", "\xE4"));
}

TEST(Text, HeaderLinesSplitAtTheFirstColon) {
  struct Case {
    std::string_view line;
    std::optional<HeaderField> field;
  } cases[] = {
      {"Content-Length: 12", HeaderField{"content-length", "12"}},
      {" CSeq :3\r", HeaderField{"cseq", "3"}},
      {"Range: clock=20240331T013000Z-", HeaderField{"range", "clock=20240331T013000Z-"}},
      {"WWW-Authenticate:   Digest realm=\"a:b\"  ",
       HeaderField{"www-authenticate", "Digest realm=\"a:b\""}},
      {"X-Empty:", HeaderField{"x-empty", ""}},
      {"no colon here", std::nullopt},
      {" : value", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto field = SplitHeaderLine(c.line);
    // ASSERT rather than EXPECT, since a mismatch here would let the lines below read an empty
    // optional.
    ASSERT_EQ(field.has_value(), c.field.has_value()) << c.line;
    if (!field) continue;
    EXPECT_EQ(field->name, c.field->name) << c.line;
    EXPECT_EQ(field->value, c.field->value) << c.line;
  }
}

}  // namespace
}  // namespace platform
