// Data protection in place of the Windows per-user API: libsodium secretbox
// with a per-user key in a file only its owner can read
// ($XDG_CONFIG_HOME or ~/.config, created with mode 0600 on first use).
//
// The key file is refused (no key) unless it is a regular file, owned by
// the user, without group or other permissions, in a folder that neither
// group nor others can write to; KeyFileProblem() then says why.
//
// A protected value is: magic header, key id, nonce, ciphertext. The header
// tells it apart from a raw record by more than its length; the key id tells
// a value made with another key from a tampered one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

using Bytes = std::vector<std::uint8_t>;

// Empty on failure (no key could be made).
Bytes ProtectData(const Bytes& plain);

// NoKey: there is no key file (or it cannot be read); KeyRefused: there is
// one, but it is not safe to use.
enum class UnprotectResult { Ok, NotProtected, WrongKey, Tampered, NoKey, KeyRefused };

UnprotectResult UnprotectData(const Bytes& protectedValue, Bytes* plain);

// True when the value starts with the magic header.
bool IsProtectedData(const Bytes& value);

// The key file in use.
std::string KeyFilePath();

// Why the key file was refused the last time it was read, naming it; empty
// when it was not refused.
std::string KeyFileProblem();

// Tests use a key file of their own. Empty restores the default location.
void SetKeyFileForTests(const std::string& path);

}  // namespace platform
