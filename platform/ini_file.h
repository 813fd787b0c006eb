// Private-profile (INI) reading with the Windows semantics the system relies
// on: section and key names matched without regard to case, blanks around
// names and values dropped, one pair of surrounding quotes removed from a
// value, the first occurrence wins, ';' comment lines, CRLF or LF, a UTF-8
// byte-order mark ignored. The file is a Windows-form path.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Copies the value (or defaultValue when file, section or key is missing)
// into buffer, cut to size - 1 characters and NUL-terminated; returns the
// number of characters copied.
std::size_t GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue, char* buffer, std::size_t size,
                                    std::string_view file);

// The value as a string, uncut.
std::string ReadProfileString(std::string_view section, std::string_view key,
                              std::string_view defaultValue, std::string_view file);

// Leading digits with an optional sign, 0 when there are none; defaultValue
// when the key is missing or its value is empty (as Windows does).
int GetPrivateProfileInt(std::string_view section, std::string_view key, int defaultValue,
                         std::string_view file);

// Every key of the section with its value, in file order, the first
// occurrence of each key only. Empty when file or section is missing.
std::vector<std::pair<std::string, std::string>> ReadProfileSection(std::string_view section,
                                                                    std::string_view file);

// Names of the file's sections in file order, each once (compared without
// regard to case). Empty when the file is missing.
std::vector<std::string> ReadProfileSectionNames(std::string_view file);

}  // namespace platform
