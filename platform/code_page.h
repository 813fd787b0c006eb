// The system code page is the process locale's; conversions go through
// iconv. The plain C locale counts as UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// True when the system code page is UTF-8 (the plain C locale counts).
bool SystemCodePageIsUtf8();

// Text of the system code page as UTF-8; bytes that do not convert become
// U+FFFD.
std::string SystemCodePageToUtf8(std::string_view text);

// The same from a named iconv code set ("CP1252", "GBK" ...); an unknown
// code set is read as UTF-8.
std::string CodePageToUtf8(std::string_view text, const char* codeSet);

// UTF-8 as text of the system code page, or of a named code set; characters
// it has no place for, and invalid sequences, become '?'.
std::string Utf8ToSystemCodePage(std::string_view text);
std::string Utf8ToCodePage(std::string_view text, const char* codeSet);

}  // namespace platform
