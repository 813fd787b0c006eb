/*
 * Keeps one key per device name in an INI file and looks it up both ways, by device and by key.
 * PinnedKey and PinKey turn away names that could not stand as a section header before they touch
 * the file. Both of them and DevicesWithKey hold one process-wide mutex for their whole file
 * access, since PinKey replaces the file with a rewritten copy.
 */
#include "devices/linkwell/recorder_keys.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/file_replacement.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/private_file.h"
#include "platform/program_folder.h"
#include "platform/sync.h"

namespace linkwell {

namespace {

constexpr const char* kKeyName = "Key";

// Pinning reads and rewrites the whole file: one at a time in this process.
platform::Mutex& FileMutex() {
  static platform::Mutex mutex;
  return mutex;
}

}  // namespace

std::string RecorderKeysFile() {
  return platform::RecorderKeysPath();
}

bool PinnableName(const std::string& device) {
  // The empty test comes first because front() and back() are undefined on an empty string.
  if (device.empty() || device.front() == ' ' || device.back() == ' ' || device.front() == ';' ||
      device.front() == '\t' || device.back() == '\t') {
    return false;
  }
  for (const char c : device) {
    if (c == '[' || c == ']' || c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

std::optional<protocol::RecorderKey> PinnedKey(const std::string& device) {
  if (!PinnableName(device)) return std::nullopt;
  platform::LockGuard lock(FileMutex());
  return protocol::ParseKeyText(
      platform::ReadProfileString(device, kKeyName, "", RecorderKeysFile()));
}

bool PinKey(const std::string& device, const protocol::RecorderKey& key) {
  if (!PinnableName(device)) return false;
  platform::LockGuard lock(FileMutex());
  const std::string file = RecorderKeysFile();
  bool missing = false;
  std::string error;
  const auto document = platform::LoadIniFile(file, &error, &missing);
  // A file that exists but cannot be loaded ends here; a missing one goes on with document empty.
  if (!document && !missing) return false;  // not ours to overwrite
  std::string text =
      "; Recorder keys pinned on the first login of each device; remove a\n"
      "; section to accept a replaced recorder.\n";
  if (document) {
    // A value already there is left alone, even when it differs from key, so true does not tell
    // that this key is the pinned one.
    if (document->FindValue(device, kKeyName) != nullptr) return true;
    for (const auto& section : document->Sections()) {
      text += "[" + section.name + "]\n";
      for (const auto& entry : section.entries) text += entry.key + "=" + entry.value + "\n";
    }
  }
  text += "[" + device + "]\n" + kKeyName + "=" + protocol::KeyText(key) + "\n";
  return platform::ReplaceFile(platform::MapPath(file), text, {platform::Durability::kSynced, 0600})
      .Ok();
}

std::vector<std::string> DevicesWithKey(const protocol::RecorderKey& key) {
  platform::LockGuard lock(FileMutex());
  std::vector<std::string> devices;
  std::string error;
  const auto document = platform::LoadIniFile(RecorderKeysFile(), &error);
  if (!document) return devices;
  for (const auto& section : document->Sections()) {
    const std::string* value = document->FindValue(section.name, kKeyName);
    // FindValue goes by name, so sections sharing a name give the same value; the search in
    // devices lists that name once.
    if (value && protocol::ParseKeyText(*value) == key &&
        std::find(devices.begin(), devices.end(), section.name) == devices.end()) {
      devices.push_back(section.name);
    }
  }
  return devices;
}

}  // namespace linkwell
