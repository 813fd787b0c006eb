// Private-profile (INI) reading with the Windows semantics the system relies
// on: section and key names matched without regard to case, blanks around
// names and values dropped, one pair of surrounding quotes removed from a
// value, the first occurrence wins, ';' comment lines, CRLF or LF, a UTF-8
// byte-order mark ignored. The file is a Windows-form path.
//
// A file is read once into an IniDocument; only regular files of at most
// kMaxIniFileSize bytes are read. The GetPrivateProfile* calls treat any
// other file as missing and say so once per file on the debugger output.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

constexpr std::size_t kMaxIniFileSize = std::size_t{1} << 20;

class IniDocument {
 public:
  struct Entry {
    std::string key;
    std::string value;
  };
  struct Section {
    std::string name;
    int line = 0;                // of its header, from 1
    std::vector<Entry> entries;  // first occurrence of each key, file order
  };

  static IniDocument Parse(std::string_view content);

  // Every section header in file order, repeated names included.
  const std::vector<Section>& Sections() const { return sections_; }
  // The first section of that name; later ones of the same name count for
  // nothing.
  const Section* FindSection(std::string_view name) const;
  const std::string* FindValue(std::string_view section, std::string_view key) const;

 private:
  std::vector<Section> sections_;
  std::unordered_map<std::string, std::size_t> firstByName_;  // lower-case name
  std::vector<std::unordered_map<std::string, std::size_t>> keyIndex_;
};

// The file parsed, or nullopt with *error saying why ("no such file",
// "not a regular file", "larger than 1048576 bytes", ...). *missing is set
// when the file does not exist, which callers usually treat as empty.
std::optional<IniDocument> LoadIniFile(std::string_view file, std::string* error,
                                       bool* missing = nullptr);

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

// The GetPrivateProfileInt conversion of a value text.
int ProfileIntOf(std::string_view text);

// Every key of the section with its value, in file order, the first
// occurrence of each key only. Empty when file or section is missing.
std::vector<std::pair<std::string, std::string>> ReadProfileSection(std::string_view section,
                                                                    std::string_view file);

// Names of the file's sections in file order, each once (compared without
// regard to case). Empty when the file is missing.
std::vector<std::string> ReadProfileSectionNames(std::string_view file);

}  // namespace platform
