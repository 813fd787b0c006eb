// Text from outside (recorder channel names, file contents) made safe for a
// terminal or a text log: control bytes, C1 controls, line and paragraph
// separators and bytes that are not valid UTF-8 become "\xHH" escapes, so no
// text can move the cursor, ring the bell or start a line of its own.
// Ordinary text, UTF-8 letters included, comes out unchanged.
//
// Text is read in the system code page. Where that is not UTF-8 (GBK, a
// Latin code page) only C0 controls and DEL are escaped: those code pages
// never use them inside a character, and their other bytes are letters.
#pragma once

#include <string>
#include <string_view>

#include "platform/code_page.h"

namespace platform {

std::string PrintableText(std::string_view text, bool utf8 = SystemCodePageIsUtf8());

}  // namespace platform
