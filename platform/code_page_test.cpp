/*
 * Checks conversion between UTF-8 and named code sets in both directions, and the system code page
 * of the running process. Tables of byte strings cover valid text, invalid and cut-off sequences,
 * characters without a counterpart and an unknown code set.
 */
#include "platform/code_page.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// Some literals are split before b because a hex escape would otherwise take that letter as one
// more digit. The cut-off case leaves two stray bytes and so gives two U+FFFD, one per input byte.
TEST(CodePageTest, NamedCodeSets) {
  struct Case {
    std::string text;
    const char* codeSet;
    std::string utf8;
  } cases[] = {
      {"plain ASCII", "CP1252", "plain ASCII"},
      {"caf\xE9 \x80", "CP1252", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"\xC4\xE3\xBA\xC3", "GBK", "\xE4\xBD\xA0\xE5\xA5\xBD"},
      {"caf\xC3\xA9", "UTF-8", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "UTF-8",
       "a\xEF\xBF\xBD"
       "b"},                                                // invalid byte
      {"a\xE2\x82", "UTF-8", "a\xEF\xBF\xBD\xEF\xBF\xBD"},  // cut-off sequence
      {"", "CP1252", ""},
      {"x\xC3\xA9", "NO-SUCH-CODESET", "x\xC3\xA9"},
  };
  for (const Case& c : cases) EXPECT_EQ(CodePageToUtf8(c.text, c.codeSet), c.utf8) << c.codeSet;
}

TEST(CodePageTest, Utf8ToNamedCodeSets) {
  struct Case {
    std::string utf8;
    const char* codeSet;
    std::string text;
  } cases[] = {
      {"caf\xC3\xA9 \xE2\x82\xAC", "CP1252", "caf\xE9 \x80"},
      {"\xE4\xBD\xA0\xE5\xA5\xBD", "GBK", "\xC4\xE3\xBA\xC3"},
      {"a\xE4\xBD\xA0"
       "b",
       "CP1252", "a?b"},  // no place for it
      {"a\xFF"
       "b",
       "CP1252", "a?b"},  // invalid byte
      {"x\xC3\xA9", "NO-SUCH-CODESET", "x\xC3\xA9"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToCodePage(c.utf8, c.codeSet), c.text) << c.codeSet;
  for (const Case& c : cases) {
    // A ? marks a character that was lost, so just the other cases can make the round trip.
    if (c.text.find('?') == std::string::npos) {
      EXPECT_EQ(CodePageToUtf8(Utf8ToCodePage(c.utf8, c.codeSet), c.codeSet), c.utf8);
    }
  }
}

TEST(CodePageTest, LongTextConvertsWhole) {
  // Each E9 byte becomes two bytes, 20000 in all, so Convert has to empty its 1024-byte buffer
  // many times.
  std::string text(10000, '\xE9');
  std::string utf8 = CodePageToUtf8(text, "ISO-8859-1");
  ASSERT_EQ(utf8.size(), 20000u);
  EXPECT_EQ(utf8.substr(19998), "\xC3\xA9");
}

TEST(CodePageTest, SystemCodePageOfThisProcess) {
  // The test runs in a UTF-8 or plain C locale; both read as UTF-8.
  EXPECT_EQ(SystemCodePageToUtf8("Backup \xC3\xA9"), "Backup \xC3\xA9");
  EXPECT_EQ(SystemCodePageToUtf8("\xFF"), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace platform
