#include "host/host_ini.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>

#include "persistence/records.h"
#include "platform/ini_file.h"
#include "platform/paths.h"

namespace host {
namespace {

// Clears the field first, so the text is followed by NULs to the end, and cuts at N - 1 bytes.
// SectionReader::Copy checks the length beforehand, so nothing is cut there.
template <std::size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// A port text: digits only, 0..65535. Empty counts as 0.
std::optional<std::uint16_t> PortOf(const std::string& text) {
  if (text.empty()) return 0;
  // stoul would accept a sign, leading blanks or trailing letters ("-1", "80x"), so all but digits
  // is refused first. Five digits at most also keep it from overflowing, though leading zeros
  // count towards the five.
  if (text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const unsigned long value = std::stoul(text);
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// Built from the same table as the known types, so the message in Type follows any change to it.
std::string KnownDeviceTypes() {
  std::string list;
  for (persistence::DeviceType type : persistence::kDeviceTypes)
    list += (list.empty() ? "" : ", ") + std::to_string(type);
  return list;
}

std::optional<std::uint16_t> DeviceTypeOf(const std::string& text) {
  // A missing DeviceType is not an error.
  if (text.empty()) return persistence::PCDVR_DEVICE;
  if (text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const unsigned long value = std::stoul(text);
  // Checked before narrowing: 65537 cut to 16 bits would pass as type 1.
  if (!persistence::IsKnownDeviceType(value)) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// 1..kMaxPiecesAtOnce, digits only.
std::optional<std::uint8_t> PiecesOf(const std::string& text) {
  if (text.empty() || text.size() > 1 || !std::isdigit(static_cast<unsigned char>(text[0])))
    return std::nullopt;
  const int value = text[0] - '0';
  if (value < 1 || value > persistence::kMaxPiecesAtOnce) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

constexpr const char* kKeys[] = {"Name",       "Address", "Port",       "User",    "Password",
                                 "DeviceType", "UseDns",  "DnsAddress", "DnsPort", "PiecesAtOnce"};

// Edits (insert, delete, change a letter) from one word to the other,
// without regard to case.
std::size_t Distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// "Adress is not a Host.ini key (Address?)" for each key no reader knows.
std::vector<std::string> UnknownKeys(const platform::IniDocument::Section& section) {
  std::vector<std::string> problems;
  for (const auto& entry : section.entries) {
    std::string closest;
    bool known = false;
    for (const char* key : kKeys) {
      const std::size_t d = Distance(entry.key, key);
      if (d == 0) known = true;
      if (d > 0 && d <= 2 && closest.empty()) closest = key;
    }
    if (!known)
      problems.push_back(entry.key + " is not a Host.ini key" +
                         (closest.empty() ? "" : " (" + closest + "?)") + "; ignored");
  }
  return problems;
}

// Fills one record from its section, or says what is wrong with it.
class SectionReader {
 public:
  // section is the first of its name in doc.
  SectionReader(const platform::IniDocument& doc, const platform::IniDocument::Section& section)
      : doc_(doc), section_(section) {}

  std::string Text(const char* key) const {
    // Looks the section up by name, not by object, which is why the reader must be given the first
    // section of that name. A missing key and an empty value both give an empty text.
    const std::string* value = doc_.FindValue(section_.name, key);
    return value ? *value : std::string();
  }

  // A text that fits its field, or a problem.
  template <std::size_t N>
  bool Copy(char (&field)[N], const char* key, const std::string& text) {
    // A text too long is refused, not cut, since a shortened address or password would be a
    // different one. An 80-byte field holds 79 bytes and the closing NUL.
    if (text.size() > N - 1) {
      problem_ = std::string(key) + " is " + std::to_string(text.size()) +
                 " bytes long, longer than the " + std::to_string(N - 1) + " its field holds";
      return false;
    }
    CopyText(field, text);
    return true;
  }

  bool Port(std::uint16_t* port, const char* key) {
    const std::string text = Text(key);
    const std::optional<std::uint16_t> value = PortOf(text);
    if (!value) {
      problem_ = std::string(key) + " \"" + text + "\" is not a port number (0-65535)";
      return false;
    }
    *port = *value;
    return true;
  }

  bool Type(std::uint16_t* type) {
    const std::string text = Text("DeviceType");
    const std::optional<std::uint16_t> value = DeviceTypeOf(text);
    if (!value) {
      problem_ =
          "DeviceType \"" + text + "\" is not a known device type (" + KnownDeviceTypes() + ")";
      return false;
    }
    *type = *value;
    return true;
  }

  std::optional<HostDeviceRecord> Read() {
    HostDeviceRecord record{};
    const std::string address = Text("Address");
    if (address.empty()) {
      problem_ = "has no Address";
      return std::nullopt;
    }
    const std::string name = Text("Name");
    if (!Copy(record.szName, "Name", name.empty() ? section_.name : name) ||
        !Copy(record.szAddress, "Address", address) || !Copy(record.szUser, "User", Text("User")) ||
        !Copy(record.szPassword, "Password", Text("Password")) ||
        !Copy(record.szDnsAddress, "DnsAddress", Text("DnsAddress")) ||
        !Port(&record.wPort, "Port") || !Port(&record.wDnsPort, "DnsPort") ||
        !Type(&record.wDeviceType))
      return std::nullopt;
    record.wUseDns = static_cast<std::uint16_t>(platform::ProfileIntOf(Text("UseDns")));
    Pieces(&record.bPiecesAtOnce);
    return record;
  }

  // A bad value is no reason to leave the recorder out: it gets the default.
  void Pieces(std::uint8_t* pieces) {
    const std::string text = Text("PiecesAtOnce");
    if (text.empty()) return;
    if (const std::optional<std::uint8_t> value = PiecesOf(text)) {
      *pieces = *value;
      return;
    }
    note_ = "PiecesAtOnce \"" + text + "\" is not 1-" +
            std::to_string(persistence::kMaxPiecesAtOnce) + "; the default " +
            std::to_string(persistence::kDefaultPiecesAtOnce) + " is used";
  }

  const std::string& Problem() const { return problem_; }
  // What was wrong with a recorder that was still taken.
  const std::string& Note() const { return note_; }

 private:
  const platform::IniDocument& doc_;
  const platform::IniDocument::Section& section_;
  std::string problem_;
  std::string note_;
};

}  // namespace

std::vector<HostDeviceRecord> ReadHostIni(const std::string& windowsPath,
                                          std::vector<std::string>* problems) {
  std::vector<HostDeviceRecord> records;
  const std::string file = platform::MapPath(windowsPath);
  auto report = [&](const std::string& text) {
    if (problems) problems->push_back(file + ": " + text);
  };
  std::string error;
  bool missing = false;
  const std::optional<platform::IniDocument> doc =
      platform::LoadIniFile(windowsPath, &error, &missing);
  if (!doc) {
    if (!missing) report("not read (" + error + "); no recorders taken from it");
    return records;
  }
  std::unordered_map<std::string, const std::string*> sectionOfName;
  for (const auto& section : doc->Sections()) {
    const std::string where = "[" + section.name + "] ";
    const auto* first = doc->FindSection(section.name);
    if (first != &section) {
      report(where + "at line " + std::to_string(section.line) + " repeats [" + first->name +
             "] of line " + std::to_string(first->line) + "; ignored, only the first counts");
      continue;
    }
    for (const std::string& unknown : UnknownKeys(section)) report(where + unknown);
    SectionReader reader(*doc, section);
    std::optional<HostDeviceRecord> record = reader.Read();
    if (!record) {
      report(where + reader.Problem() + "; recorder ignored");
      continue;
    }
    const std::string name = RecordName(*record);
    auto [it, added] = sectionOfName.emplace(name, &section.name);
    if (!added) {
      std::string problem = where;
      problem += "recorder name \"" + name + "\" is already used by [";
      problem += *it->second + "]; recorder ignored";
      report(problem);
      continue;
    }
    if (!reader.Note().empty()) report(where + reader.Note());
    records.push_back(*record);
  }
  return records;
}

bool ReadableByOthers(const std::string& windowsPath) {
  struct stat st {};
  // A file that cannot be examined counts as not readable by others.
  if (stat(platform::MapPath(windowsPath).c_str(), &st) != 0) return false;
  // Mode 0644 has both the group and the other read bit and gives true; 0600 has neither and gives
  // false.
  return (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

std::string RecordName(const HostDeviceRecord& record) {
  // The length is bounded by the field, so a name that fills it without a NUL is not read past its
  // end.
  return std::string(record.szName, strnlen(record.szName, sizeof record.szName));
}

}  // namespace host
