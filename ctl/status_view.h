// recolta-ctl status: the engine's status.json read back and shown as a
// table, one line per server.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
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

// The recorder keys the device library pinned on each server's first
// login (server name, key in hex), to compare with what each recorder shows.
std::string PinnedKeysTable(const std::vector<std::pair<std::string, std::string>>& keys);

}  // namespace ctl
