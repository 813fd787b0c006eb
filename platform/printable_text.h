// Text from outside (recorder channel names, file contents) made safe for a
// terminal or a text log: control bytes, C1 controls, line and paragraph
// separators and bytes that are not valid UTF-8 become "\xHH" escapes, so no
// text can move the cursor, ring the bell or start a line of its own.
// Ordinary text, UTF-8 letters included, comes out unchanged.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::string PrintableText(std::string_view text);

}  // namespace platform
