// JSON strings for the console's answers. Text is UTF-8 as it is shown to a
// person (see platform/printable_text.h); '<', '>' and '&' are escaped too,
// so no answer can be read as markup.
#pragma once

#include <string>
#include <string_view>

namespace web {

// text as a quoted JSON string.
std::string JsonString(std::string_view text);

}  // namespace web
