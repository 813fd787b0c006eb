// The login: an augmented password-authenticated key exchange (SPAKE2+ over
// the ristretto255 group). The client derives two scalars w0, w1 from the
// password with Argon2id and a salt the recorder keeps; the recorder keeps
// only w0 and L = w1*G (the verifier), never the password. Each side sends
// one blinded share; both derive the same keys only when the client used
// the password and the recorder holds its verifier. A listener, a client
// without the password and a recorder without the verifier learn nothing
// they could test password guesses against offline: each session lets an
// active attacker try one guess, online. Someone who steals a verifier can
// pose as that recorder and must still pay Argon2id per guess to find the
// password.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/protocol/frame_cipher.h"
#include "devices/protocol/recorder_identity.h"

namespace protocol {

// Initialises libsodium; false when it cannot be used.
bool InitCrypto();

using Scalar = std::array<std::uint8_t, 32>;
using Point = std::array<std::uint8_t, 32>;
using Salt = std::array<std::uint8_t, 16>;
using Digest = std::array<std::uint8_t, 32>;

// Argon2id limits, stored with the verifier.
struct PasswordCost {
  std::uint64_t opslimit = 0;
  std::uint64_t memlimit = 0;  // bytes
};
// What a stored verifier costs per guess by default.
PasswordCost StoredCost();
// The cheapest cost, for tests only.
PasswordCost TestCost();
// A stored verifier may not cost more than this (nor less than Argon2id's
// minimum) per guess.
bool AcceptableCost(const PasswordCost& cost);
// Whether a client whose limit is `limit` spends what a recorder asks: an
// acceptable cost no higher than the limit in passes nor in memory.
bool WithinLimit(const PasswordCost& cost, const PasswordCost& limit);

struct Verifier {
  PasswordCost cost;
  Salt salt{};
  Scalar w0{};
  Point L{};
};

// A verifier with a fresh random salt; nullopt when the cost is not
// acceptable or Argon2id fails (out of memory).
std::optional<Verifier> MakeVerifier(std::string_view user, std::string_view password,
                                     const PasswordCost& cost);
// The same under a salt of the caller's.
std::optional<Verifier> MakeVerifier(std::string_view user, std::string_view password,
                                     const PasswordCost& cost, const Salt& salt);
// One line of text: "spake2p-argon2id:OPS:MEM:SALT:W0:L", hex fields.
std::string VerifierText(const Verifier& v);
std::optional<Verifier> ParseVerifier(std::string_view text);
// Stands in for a user the recorder does not know, so that such a login
// fails in the same way as a wrong password and the name's existence is not
// told by the salt: the same for the same user under the same secret.
Verifier StandInVerifier(const std::array<std::uint8_t, 32>& secret, std::string_view user,
                         const PasswordCost& cost);

struct PasswordScalars {
  Scalar w0{};
  Scalar w1{};
};
// Argon2id of the password under the recorder's salt and cost, bound to
// the user name.
std::optional<PasswordScalars> DerivePasswordScalars(std::string_view user,
                                                     std::string_view password,
                                                     const PasswordCost& cost, const Salt& salt);

struct SessionKeys {
  SessionKey clientToRecorder{};
  SessionKey recorderToClient{};
};

// The frames the peers exchanged before the shares (the version, the user,
// the cipher chosen, salt and cost, the recorder's key) enter every key as context, so that
// none of them can be changed on the way unnoticed.
std::vector<std::uint8_t> LoginContext(const std::vector<std::uint8_t>& helloPayload,
                                       const std::vector<std::uint8_t>& replyPayload);

class ClientExchange {
 public:
  // recorderKey: the key the recorder showed in its HelloReply.
  ClientExchange(const PasswordScalars& w, std::vector<std::uint8_t> context,
                 const RecorderKey& recorderKey);
  ~ClientExchange();
  ClientExchange(const ClientExchange&) = delete;
  ClientExchange& operator=(const ClientExchange&) = delete;

  // False when no share could be made.
  bool Ok() const { return ok_; }
  const Point& Share() const { return share_; }
  // With the recorder's share, proof and signature: true, the client's
  // proof and the keys, when the recorder holds the verifier of this
  // password and the key it showed.
  bool Finish(const Point& recorderShare, const Digest& recorderProof,
              const LoginSignature& signature, Digest& clientProof, SessionKeys& keys);

 private:
  PasswordScalars w_;
  std::vector<std::uint8_t> context_;
  RecorderKey recorderKey_{};
  Scalar x_{};
  Point share_{};
  bool ok_ = false;
};

class RecorderExchange {
 public:
  RecorderExchange(const Verifier& v, std::vector<std::uint8_t> context,
                   const RecorderIdentity& identity);
  ~RecorderExchange();
  RecorderExchange(const RecorderExchange&) = delete;
  RecorderExchange& operator=(const RecorderExchange&) = delete;

  // With the client's share: the recorder's share, proof and signature;
  // false for a share that is no point of the group.
  bool Answer(const Point& clientShare, Point& share, Digest& proof, LoginSignature& signature);
  // True with the keys when the client proved it used the password.
  bool Check(const Digest& clientProof, SessionKeys& keys) const;

 private:
  Verifier v_;
  std::vector<std::uint8_t> context_;
  RecorderIdentity identity_;
  bool answered_ = false;
  bool ready_ = false;  // answered with a share and proof
  Digest expected_{};
  SessionKeys keys_{};
};

}  // namespace protocol
