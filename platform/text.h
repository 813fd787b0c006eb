// Small text rules that the readers of configuration files and of protocol
// heads share, so that every reader draws the same line: blanks are the C
// locale's white space, case is folded in ASCII only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Space, tab, CR, LF, vertical tab, form feed.
bool IsBlank(char c);

// Without the blanks at either end.
std::string_view Trim(std::string_view text);

// ASCII letters in lower case; every other byte as it was.
std::string Lower(std::string_view text);

// Equal when ASCII letters are folded to one case.
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

// One "Name: value" line of an HTTP or RTSP head.
struct HeaderField {
  std::string name;  // lower case, trimmed
  std::string value;
};

// The line split at its first colon, name and value trimmed; nullopt for a
// line without a colon or with an empty name.
std::optional<HeaderField> SplitHeaderLine(std::string_view line);

}  // namespace platform
