// Private-profile (INI) files with the Windows semantics the system relies
// on: section and key names matched without regard to case, blanks around
// names and values dropped, one pair of surrounding quotes removed from a
// value, the first occurrence wins, ';' comment lines, CRLF or LF, a UTF-8
// byte-order mark ignored. The file is a Windows-form path.
//
// A file is read once into an IniDocument; only regular files of at most
// kMaxIniFileSize bytes are read. The GetPrivateProfile* calls treat any
// other file as missing and say so once per file on the debugger output.
// A document is also how a file is changed: Set writes where the readers
// look, Save replaces the file whole.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/file_replacement.h"

namespace platform {

constexpr std::size_t kMaxIniFileSize = std::size_t{1} << 20;

class IniDocument {
 public:
  struct Entry {
    std::string key;
    std::string value;
    int line = 0;  // from 1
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

  // Sets the key in the first section of that name, the one readers see: in
  // place of the key's line there, else as the section's first key; a
  // missing section is added at the end. Every other line, the line ends and
  // a byte-order mark stay as they were. False, with nothing changed, for a
  // name or value that would read back otherwise (line ends, blanks around
  // it, ']' in a section name, '=' in a key, a value in quotes).
  bool Set(std::string_view section, std::string_view key, std::string_view value);
  // The document as the text of its file.
  std::string Text() const;
  // Replaces the file (a Windows-form path) with Text(), synced to disk.
  ReplaceResult Save(std::string_view file) const;

 private:
  std::string byteOrderMark_;
  std::vector<std::string> lines_;  // without their '\n'; a CRLF file's keep '\r'
  bool endsWithLineEnd_ = false;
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
