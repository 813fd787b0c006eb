/*
 * Turns one 32-byte secret into an Ed25519 key pair, signs logins with it and checks such
 * signatures. The constructor derives the pair once and keeps it, while StandInSecret derives its
 * value from the same secret on each call. Sign and CheckLoginSignature both go through
 * SignedDigest, so the two sides agree only when context and both shares match byte for byte. The
 * key text functions carry the public key to hex and back.
 */
#include "devices/protocol/recorder_identity.h"

#include <sodium.h>

namespace protocol {

namespace {

// The arrays are handed to libsodium as bare pointers with no size, so a mismatch here would read
// or write past their ends.
static_assert(sizeof(RecorderKey) == crypto_sign_PUBLICKEYBYTES);
static_assert(sizeof(LoginSignature) == crypto_sign_BYTES);
static_assert(sizeof(RecorderSecret) == crypto_sign_SEEDBYTES);

// What is signed: a hash of a label, the context and both shares, each
// part length-prefixed.
std::array<std::uint8_t, 64> SignedDigest(const std::vector<std::uint8_t>& context,
                                          const std::array<std::uint8_t, 32>& clientShare,
                                          const std::array<std::uint8_t, 32>& recorderShare) {
  // Part of every digest: a changed label makes signatures from peers with the old one fail.
  static constexpr std::string_view kLabel = "recolta recorder signs login v3";
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, 64);
  const auto absorb = [&state](const std::uint8_t* data, std::size_t size) {
    std::uint8_t length[8];
    // Lowest byte first on any machine: the 31-byte label is preceded by 1F and seven zero bytes.
    // The prefix fixes where each part ends, so bytes cannot move from one part to the next and
    // give the same digest.
    for (int i = 0; i < 8; ++i)
      length[i] = static_cast<std::uint8_t>(std::uint64_t{size} >> (8 * i));
    crypto_generichash_update(&state, length, sizeof length);
    crypto_generichash_update(&state, data, size);
  };
  absorb(reinterpret_cast<const std::uint8_t*>(kLabel.data()), kLabel.size());
  absorb(context.data(), context.size());
  absorb(clientShare.data(), clientShare.size());
  absorb(recorderShare.data(), recorderShare.size());
  std::array<std::uint8_t, 64> digest;
  crypto_generichash_final(&state, digest.data(), digest.size());
  return digest;
}

}  // namespace

RecorderIdentity::RecorderIdentity(const RecorderSecret& secret) : secret_(secret) {
  // The seed of the signing key, derived apart from the stand-in secret.
  std::uint8_t seed[crypto_sign_SEEDBYTES];
  // StandInSecret uses the same context, so only the subkey number, 1 here and 2 there, keeps the
  // two values apart. Changing either one here changes the public key that clients have pinned.
  static constexpr char kContext[crypto_kdf_CONTEXTBYTES + 1] = "RCRECKEY";
  crypto_kdf_derive_from_key(seed, sizeof seed, 1, kContext, secret_.data());
  crypto_sign_seed_keypair(key_.data(), signing_.data(), seed);
  // Unlike a plain memset, this is not optimized away although seed is never read again.
  sodium_memzero(seed, sizeof seed);
}

RecorderIdentity::~RecorderIdentity() {
  sodium_memzero(secret_.data(), secret_.size());
  sodium_memzero(signing_.data(), signing_.size());
}

// Each copy holds the secrets and wipes its own. With these declared there is no implicit move, so
// moving an identity copies it and the source keeps its secrets until it is destroyed.
RecorderIdentity::RecorderIdentity(const RecorderIdentity& other) = default;
RecorderIdentity& RecorderIdentity::operator=(const RecorderIdentity& other) = default;

std::array<std::uint8_t, 32> RecorderIdentity::StandInSecret() const {
  std::array<std::uint8_t, 32> out;
  static constexpr char kContext[crypto_kdf_CONTEXTBYTES + 1] = "RCRECKEY";
  crypto_kdf_derive_from_key(out.data(), out.size(), 2, kContext, secret_.data());
  return out;
}

LoginSignature RecorderIdentity::Sign(const std::vector<std::uint8_t>& context,
                                      const std::array<std::uint8_t, 32>& clientShare,
                                      const std::array<std::uint8_t, 32>& recorderShare) const {
  const auto digest = SignedDigest(context, clientShare, recorderShare);
  LoginSignature signature;
  crypto_sign_detached(signature.data(), nullptr, digest.data(), digest.size(), signing_.data());
  return signature;
}

bool CheckLoginSignature(const RecorderKey& key, const std::vector<std::uint8_t>& context,
                         const std::array<std::uint8_t, 32>& clientShare,
                         const std::array<std::uint8_t, 32>& recorderShare,
                         const LoginSignature& signature) {
  const auto digest = SignedDigest(context, clientShare, recorderShare);
  return crypto_sign_verify_detached(signature.data(), digest.data(), digest.size(), key.data()) ==
         0;
}

std::string KeyText(const RecorderKey& key) {
  // Two digits for each of the 32 bytes and the closing zero, 65 in all.
  char out[2 * sizeof(RecorderKey) + 1];
  sodium_bin2hex(out, sizeof out, key.data(), key.size());
  return out;
}

std::string ShortKeyText(const RecorderKey& key) {
  return KeyText(key).substr(0, 8);
}

std::optional<RecorderKey> ParseKeyText(std::string_view text) {
  RecorderKey key;
  std::size_t length = 0;
  const char* end = nullptr;
  // sodium_hex2bin can report success after stopping early at a character that is no hex digit:
  // with one at position 10 it yields 5 bytes. The checks of length and end turn that into a
  // failure. Upper case digits are accepted too, though KeyText writes lower case.
  if (text.size() != 2 * key.size() ||
      sodium_hex2bin(key.data(), key.size(), text.data(), text.size(), nullptr, &length, &end) !=
          0 ||
      length != key.size() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return key;
}

}  // namespace protocol
