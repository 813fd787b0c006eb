/*
 * Rewrites one setting of an INI file as a whole: the lines are read into memory, one is replaced
 * or added, and the result goes to a sibling ".new" file that is renamed over the original. The
 * small text helpers return views into the caller's line, so they allocate nothing, and names
 * match without regard to case.
 */
#include "ctl/sys_para.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

namespace ctl {

namespace {

// A trailing "\r" is cut too, because getline leaves it on the lines of a CRLF file.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The section name of a "[name]" line, or nothing.
bool SectionOf(std::string_view line, std::string_view* name) {
  line = Trim(line);
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return false;
  *name = Trim(line.substr(1, line.size() - 2));
  return true;
}

bool IsKey(std::string_view line, std::string_view key) {
  const auto equals = line.find('=');
  return equals != std::string_view::npos && SameName(Trim(line.substr(0, equals)), key);
}

}  // namespace

bool WriteLanguageCode(const std::string& hostPath, int code, std::string* error) {
  std::vector<std::string> lines;
  {
    std::ifstream in(hostPath, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  // The first line alone decides the line ending for added text; an empty or missing file gets
  // plain "\n".
  const bool crlf = !lines.empty() && !lines.front().empty() && lines.front().back() == '\r';
  const std::string setting = "Language=" + std::to_string(code) + (crlf ? "\r" : "");

  bool inSystem = false;
  bool done = false;
  // The value lines.size() means that no [system] header was seen.
  std::size_t systemHeader = lines.size();
  // Stops at the first match, so later duplicates stay as they are.
  for (std::size_t i = 0; i < lines.size() && !done; ++i) {
    std::string_view section;
    if (SectionOf(lines[i], &section)) {
      inSystem = SameName(section, "system");
      if (inSystem) systemHeader = i;
    } else if (inSystem && IsKey(lines[i], "Language")) {
      lines[i] = setting;
      done = true;
    }
  }
  if (!done && systemHeader < lines.size()) {
    // Directly below the header, so the setting cannot land in a following section: header at
    // index 3, setting at 4.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(systemHeader) + 1, setting);
  } else if (!done) {
    lines.push_back(crlf ? "[system]\r" : "[system]");
    lines.push_back(setting);
  }

  const std::string temporary = hostPath + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) out << line << "\n";
    // Forces buffered write errors to show before the rename replaces the old file.
    out.flush();
    if (!out) {
      *error = "cannot write " + temporary + ": " + std::strerror(errno);
      std::remove(temporary.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), hostPath.c_str()) != 0) {
    *error = "cannot replace " + hostPath + ": " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace ctl
