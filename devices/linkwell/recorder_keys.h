// The recorder keys pinned on first use: RecorderKeys.ini in the program
// folder, one section per device name, its key `Key` in hex. The first
// login that succeeds pins the key the recorder showed; every later login
// of that name must show the same one. To accept a replaced recorder,
// remove its section.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "devices/protocol/recorder_identity.h"

namespace linkwell {

// The file, in Windows form.
std::string RecorderKeysFile();

// Whether a device name can be a section of the file (no brackets, line
// breaks or blanks at its ends); a name that cannot is never pinned.
bool PinnableName(const std::string& device);

std::optional<protocol::RecorderKey> PinnedKey(const std::string& device);
// Pins the key for the device unless one is pinned already; false when the
// file could not be written.
bool PinKey(const std::string& device, const protocol::RecorderKey& key);
// The devices the key is pinned for, in file order.
std::vector<std::string> DevicesWithKey(const protocol::RecorderKey& key);

}  // namespace linkwell
