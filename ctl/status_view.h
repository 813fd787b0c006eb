// recolta-ctl status: the engine's status.json read back and shown as a
// table, one line per server.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ctl {

struct StatusFile {
  std::int64_t updated = 0;
  // Per server, every field as text (strings unescaped, numbers and
  // booleans as written).
  std::vector<std::map<std::string, std::string>> servers;
};

// nullopt when the text is not a status file.
std::optional<StatusFile> ParseStatusFile(const std::string& text);

// The table; now tells how old the file is.
std::string StatusTable(const StatusFile& status, std::int64_t now);

}  // namespace ctl
