// Who answers a login: each recorder holds an Ed25519 key pair made from a
// secret it keeps. Its public key travels in the HelloReply (and so enters
// the transcript) and its signature over the transcript and both shares in
// the ShareReply, so a login succeeds only with the recorder that holds the
// key it shows. The client compares that key with the one it pinned for the
// entry: a forwarder that hands one recorder's connection to another, with
// the same user and password, is told apart.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace protocol {

using RecorderKey = std::array<std::uint8_t, 32>;  // the public key
using LoginSignature = std::array<std::uint8_t, 64>;
using RecorderSecret = std::array<std::uint8_t, 32>;

class RecorderIdentity {
 public:
  // The same secret gives the same key, across restarts.
  explicit RecorderIdentity(const RecorderSecret& secret);
  ~RecorderIdentity();
  RecorderIdentity(const RecorderIdentity& other);
  RecorderIdentity& operator=(const RecorderIdentity& other);

  const RecorderKey& Key() const { return key_; }
  // The secret of the stand-in verifiers for unknown users, kept apart
  // from the signing key.
  std::array<std::uint8_t, 32> StandInSecret() const;
  LoginSignature Sign(const std::vector<std::uint8_t>& context,
                      const std::array<std::uint8_t, 32>& clientShare,
                      const std::array<std::uint8_t, 32>& recorderShare) const;

 private:
  RecorderSecret secret_{};
  RecorderKey key_{};
  std::array<std::uint8_t, 64> signing_{};
};

bool CheckLoginSignature(const RecorderKey& key, const std::vector<std::uint8_t>& context,
                         const std::array<std::uint8_t, 32>& clientShare,
                         const std::array<std::uint8_t, 32>& recorderShare,
                         const LoginSignature& signature);

// The key in hex (64 digits), as pinned and shown; its first 8 digits for
// messages.
std::string KeyText(const RecorderKey& key);
std::string ShortKeyText(const RecorderKey& key);
std::optional<RecorderKey> ParseKeyText(std::string_view text);

}  // namespace protocol
