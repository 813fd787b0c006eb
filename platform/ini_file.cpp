#include "platform/ini_file.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/paths.h"

namespace platform {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value.remove_prefix(1);
    value.remove_suffix(1);
  }
  return value;
}

std::optional<std::string> ReadWholeFile(std::string_view file) {
  std::ifstream in(MapPath(file), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  std::string content = text.str();
  if (content.rfind("\xEF\xBB\xBF", 0) == 0) content.erase(0, 3);
  return content;
}

// Calls visit(key, value) for each key line of the first section named
// section, in order, until visit returns false.
template <typename Visit>
bool VisitSection(const std::string& content, std::string_view section, Visit visit) {
  section = Trim(section);
  bool inSection = false;
  bool found = false;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string_view line = Trim(std::string_view(content).substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      if (inSection) break;  // only the first section of that name counts
      std::string_view name = line.substr(1);
      name = name.substr(0, name.find(']'));
      inSection = EqualIgnoringCase(Trim(name), section);
      found = found || inSection;
      continue;
    }
    if (!inSection) continue;
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (!visit(Trim(line.substr(0, equals)), Unquote(Trim(line.substr(equals + 1))))) break;
  }
  return found;
}

std::optional<std::string> FindValue(std::string_view section, std::string_view key,
                                     std::string_view file) {
  std::optional<std::string> content = ReadWholeFile(file);
  if (!content) return std::nullopt;
  key = Trim(key);
  std::optional<std::string> value;
  VisitSection(*content, section, [&](std::string_view k, std::string_view v) {
    if (!EqualIgnoringCase(k, key)) return true;
    value = std::string(v);
    return false;
  });
  return value;
}

}  // namespace

std::size_t GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue, char* buffer, std::size_t size,
                                    std::string_view file) {
  if (buffer == nullptr || size == 0) return 0;
  std::string value = ReadProfileString(section, key, defaultValue, file);
  std::size_t n = std::min(value.size(), size - 1);
  std::copy_n(value.data(), n, buffer);
  buffer[n] = '\0';
  return n;
}

std::string ReadProfileString(std::string_view section, std::string_view key,
                              std::string_view defaultValue, std::string_view file) {
  std::optional<std::string> value = FindValue(section, key, file);
  return value ? *value : std::string(defaultValue);
}

int GetPrivateProfileInt(std::string_view section, std::string_view key, int defaultValue,
                         std::string_view file) {
  std::optional<std::string> value = FindValue(section, key, file);
  if (!value || value->empty()) return defaultValue;
  std::string_view text = *value;
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Wraps on overflow, as the Windows conversion does.
  std::uint32_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    result = result * 10u + static_cast<std::uint32_t>(c - '0');
  }
  if (negative) result = 0u - result;
  return static_cast<int>(result);
}

std::vector<std::pair<std::string, std::string>> ReadProfileSection(std::string_view section,
                                                                    std::string_view file) {
  std::vector<std::pair<std::string, std::string>> entries;
  std::optional<std::string> content = ReadWholeFile(file);
  if (!content) return entries;
  VisitSection(*content, section, [&](std::string_view k, std::string_view v) {
    bool seen = std::any_of(entries.begin(), entries.end(),
                            [&](const auto& entry) { return EqualIgnoringCase(entry.first, k); });
    if (!seen) entries.emplace_back(std::string(k), std::string(v));
    return true;
  });
  return entries;
}

std::vector<std::string> ReadProfileSectionNames(std::string_view file) {
  std::vector<std::string> names;
  std::optional<std::string> content = ReadWholeFile(file);
  if (!content) return names;
  std::string_view rest = *content;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = Trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty() || line.front() != '[') continue;
    std::string_view name = line.substr(1);
    name = Trim(name.substr(0, name.find(']')));
    bool seen = std::any_of(names.begin(), names.end(),
                            [&](const std::string& n) { return EqualIgnoringCase(n, name); });
    if (!seen && !name.empty()) names.emplace_back(name);
  }
  return names;
}

}  // namespace platform
