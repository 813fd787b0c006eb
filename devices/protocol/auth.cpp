/*
 * Runs a SPAKE2+ login over ristretto255, in which client and recorder prove to each other what
 * they hold of a password without sending it, and come away with session keys.
 * DerivePasswordScalars stretches the password into w0 and w1; the recorder's Verifier holds w0
 * and w1*G. ClientExchange makes a share, RecorderExchange::Answer returns its own with a proof
 * and a signature, Finish checks both and yields the client's proof, and Check compares that. Both
 * sides feed Derive the same values, so a wrong password shows as a differing proof. InitCrypto
 * has to succeed before the exchanges are used, since they don't call it.
 */
#include "devices/protocol/auth.h"

#include <sodium.h>

#include <charconv>
#include <cstring>

namespace protocol {

namespace {

constexpr std::string_view kVerifierTag = "spake2p-argon2id";
// Cost ceilings a recorder may ask of a client.
constexpr std::uint64_t kMaxOpslimit = 16;
constexpr std::uint64_t kMaxMemlimit = 256ull << 20;

// Two points nobody knows the discrete logarithm of: hashes of fixed texts
// mapped into the group.
Point FixedPoint(std::string_view label) {
  unsigned char hash[crypto_hash_sha512_BYTES];
  crypto_hash_sha512(hash, reinterpret_cast<const unsigned char*>(label.data()), label.size());
  Point p;
  crypto_core_ristretto255_from_hash(p.data(), hash);
  return p;
}

// M blinds the client's share and N the recorder's. Both sides must build them from the same
// texts, so changing a label shuts out every peer that has the old one.
const Point& PointM() {
  static const Point m = FixedPoint("recolta login SPAKE2+ point M");
  return m;
}

const Point& PointN() {
  static const Point n = FixedPoint("recolta login SPAKE2+ point N");
  return n;
}

// A scalar from a keyed hash of a label and parts.
Scalar HashToScalar(std::string_view label, const std::uint8_t* key, std::size_t keySize,
                    std::string_view part, const std::uint8_t* bytes, std::size_t size) {
  // The lengths go in first so that label and part can't run together: "w0" with "1a" hashes
  // differently from "w01" with "a".
  crypto_generichash_state state;
  crypto_generichash_init(&state, key, keySize, 64);
  const std::uint8_t lengths[2] = {static_cast<std::uint8_t>(label.size()),
                                   static_cast<std::uint8_t>(part.size())};
  crypto_generichash_update(&state, lengths, sizeof lengths);
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(label.data()),
                            label.size());
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(part.data()),
                            part.size());
  crypto_generichash_update(&state, bytes, size);
  unsigned char wide[64];
  crypto_generichash_final(&state, wide, sizeof wide);
  Scalar s;
  crypto_core_ristretto255_scalar_reduce(s.data(), wide);
  sodium_memzero(wide, sizeof wide);
  return s;
}

// Length-prefixed parts into the transcript.
void Absorb(crypto_generichash_state& state, const std::uint8_t* data, std::size_t size) {
  // Eight bytes, lowest first, on any platform: 300 goes in as 2C 01 and six zeros. Without the
  // length, bytes could move from one part to the next and leave the hash unchanged.
  std::uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(std::uint64_t{size} >> (8 * i));
  crypto_generichash_update(&state, length, sizeof length);
  crypto_generichash_update(&state, data, size);
}

struct Derived {
  Digest clientProof;
  Digest recorderProof;
  SessionKeys keys;
};

// Both sides' keys from the transcript: context, shares, the two shared
// points and w0.
Derived Derive(const std::vector<std::uint8_t>& context, const Point& x, const Point& y,
               const Point& z, const Point& v, const Scalar& w0) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_kdf_KEYBYTES);
  static constexpr std::string_view kLabel = "recolta login v3";
  Absorb(state, reinterpret_cast<const std::uint8_t*>(kLabel.data()), kLabel.size());
  Absorb(state, context.data(), context.size());
  for (const auto* part : {&x, &y, &z, &v}) Absorb(state, part->data(), part->size());
  Absorb(state, w0.data(), w0.size());
  std::uint8_t master[crypto_kdf_KEYBYTES];
  crypto_generichash_final(&state, master, sizeof master);

  static constexpr char kContext[crypto_kdf_CONTEXTBYTES + 1] = "RCLOGIN3";
  // Subkey numbers 1 to 4 keep the proofs and the two directions' keys independent; both ends must
  // give each the same number.
  std::uint8_t confirmClient[32], confirmRecorder[32];
  Derived d;
  crypto_kdf_derive_from_key(confirmClient, sizeof confirmClient, 1, kContext, master);
  crypto_kdf_derive_from_key(confirmRecorder, sizeof confirmRecorder, 2, kContext, master);
  crypto_kdf_derive_from_key(d.keys.clientToRecorder.data(), d.keys.clientToRecorder.size(), 3,
                             kContext, master);
  crypto_kdf_derive_from_key(d.keys.recorderToClient.data(), d.keys.recorderToClient.size(), 4,
                             kContext, master);
  // Each proof is keyed apart and covers the other side's share.
  crypto_auth_hmacsha256(d.clientProof.data(), y.data(), y.size(), confirmClient);
  crypto_auth_hmacsha256(d.recorderProof.data(), x.data(), x.size(), confirmRecorder);
  sodium_memzero(master, sizeof master);
  sodium_memzero(confirmClient, sizeof confirmClient);
  sodium_memzero(confirmRecorder, sizeof confirmRecorder);
  return d;
}

// share = s*G + w0*P
bool Blind(const Scalar& s, const Scalar& w0, const Point& p, Point& share) {
  // libsodium reports failure when a product is the identity, so a zero scalar ends in false
  // rather than in a share without blinding.
  Point sg, wp;
  return crypto_scalarmult_ristretto255_base(sg.data(), s.data()) == 0 &&
         crypto_scalarmult_ristretto255(wp.data(), w0.data(), p.data()) == 0 &&
         crypto_core_ristretto255_add(share.data(), sg.data(), wp.data()) == 0;
}

// share - w0*P
bool Unblind(const Point& share, const Scalar& w0, const Point& p, Point& out) {
  // The share comes from the other side, so its encoding is checked before use. If the result is
  // the identity, the caller's next multiplication fails on it.
  Point wp;
  return crypto_core_ristretto255_is_valid_point(share.data()) == 1 &&
         crypto_scalarmult_ristretto255(wp.data(), w0.data(), p.data()) == 0 &&
         crypto_core_ristretto255_sub(out.data(), share.data(), wp.data()) == 0;
}

template <std::size_t N>
std::string Hex(const std::array<std::uint8_t, N>& bytes) {
  char out[2 * N + 1];
  sodium_bin2hex(out, sizeof out, bytes.data(), N);
  return out;
}

template <std::size_t N>
bool FromHex(std::string_view text, std::array<std::uint8_t, N>& out) {
  // sodium_hex2bin stops at the first character that is no hex digit, so its success alone isn't
  // enough: the end must have been reached.
  std::size_t length = 0;
  const char* end = nullptr;
  return text.size() == 2 * N &&
         sodium_hex2bin(out.data(), N, text.data(), text.size(), nullptr, &length, &end) == 0 &&
         length == N && end == text.data() + text.size();
}

// The whole text must be digits that fit 64 bits: "12x", "-1" and an empty text are refused.
bool FromDecimal(std::string_view text, std::uint64_t& out) {
  const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return !text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size();
}

}  // namespace

bool InitCrypto() {
  return sodium_init() >= 0;
}

PasswordCost StoredCost() {
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

PasswordCost TestCost() {
  return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

// Both ends are inclusive. This is checked before Argon2 runs, so that a cost from outside can't
// demand more memory or passes than the ceilings.
bool AcceptableCost(const PasswordCost& cost) {
  return cost.opslimit >= crypto_pwhash_OPSLIMIT_MIN && cost.opslimit <= kMaxOpslimit &&
         cost.memlimit >= crypto_pwhash_MEMLIMIT_MIN && cost.memlimit <= kMaxMemlimit;
}

bool WithinLimit(const PasswordCost& cost, const PasswordCost& limit) {
  return AcceptableCost(cost) && cost.opslimit <= limit.opslimit && cost.memlimit <= limit.memlimit;
}

std::optional<PasswordScalars> DerivePasswordScalars(std::string_view user,
                                                     std::string_view password,
                                                     const PasswordCost& cost, const Salt& salt) {
  static_assert(sizeof(Salt) == crypto_pwhash_SALTBYTES);
  if (!AcceptableCost(cost) || InitCrypto() == false) return std::nullopt;
  std::uint8_t stretched[64];
  // Fails when the memory can't be had, which gives nullopt just as a bad cost does.
  if (crypto_pwhash(stretched, sizeof stretched, password.data(), password.size(), salt.data(),
                    cost.opslimit, static_cast<std::size_t>(cost.memlimit),
                    crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return std::nullopt;
  }
  PasswordScalars w;
  // Label and user name enter here and not in the stretching, so w0 and w1 differ, and two users
  // with one password and salt get different scalars.
  w.w0 = HashToScalar("w0", nullptr, 0, user, stretched, sizeof stretched);
  w.w1 = HashToScalar("w1", nullptr, 0, user, stretched, sizeof stretched);
  sodium_memzero(stretched, sizeof stretched);
  return w;
}

std::optional<Verifier> MakeVerifier(std::string_view user, std::string_view password,
                                     const PasswordCost& cost) {
  if (!InitCrypto()) return std::nullopt;
  Salt salt;
  randombytes_buf(salt.data(), salt.size());
  return MakeVerifier(user, password, cost, salt);
}

std::optional<Verifier> MakeVerifier(std::string_view user, std::string_view password,
                                     const PasswordCost& cost, const Salt& salt) {
  if (!InitCrypto()) return std::nullopt;
  Verifier v;
  v.cost = cost;
  v.salt = salt;
  auto w = DerivePasswordScalars(user, password, cost, v.salt);
  if (!w) return std::nullopt;
  v.w0 = w->w0;
  // Only L = w1*G is kept: it lets the recorder check a client, but w1, which the client needs,
  // can't feasibly be computed back from it.
  const bool ok = crypto_scalarmult_ristretto255_base(v.L.data(), w->w1.data()) == 0;
  sodium_memzero(w->w1.data(), w->w1.size());
  if (!ok) return std::nullopt;
  return v;
}

// Six fields: tag, opslimit, memlimit, then salt, w0 and L in hex; ParseVerifier reads them in
// this order.
std::string VerifierText(const Verifier& v) {
  return std::string(kVerifierTag) + ":" + std::to_string(v.cost.opslimit) + ":" +
         std::to_string(v.cost.memlimit) + ":" + Hex(v.salt) + ":" + Hex(v.w0) + ":" + Hex(v.L);
}

std::optional<Verifier> ParseVerifier(std::string_view text) {
  std::vector<std::string_view> fields;
  for (std::size_t at = 0;;) {
    const std::size_t colon = text.find(':', at);
    fields.push_back(text.substr(at, colon == std::string_view::npos ? colon : colon - at));
    if (colon == std::string_view::npos) break;
    at = colon + 1;
  }
  Verifier v;
  // The count is tested first because the later tests index the fields. An L that is no valid
  // point is turned away here, before Answer would multiply with it.
  if (fields.size() != 6 || fields[0] != kVerifierTag || !FromDecimal(fields[1], v.cost.opslimit) ||
      !FromDecimal(fields[2], v.cost.memlimit) || !AcceptableCost(v.cost) ||
      !FromHex(fields[3], v.salt) || !FromHex(fields[4], v.w0) || !FromHex(fields[5], v.L) ||
      crypto_core_ristretto255_is_valid_point(v.L.data()) != 1) {
    return std::nullopt;
  }
  return v;
}

// Depends on secret, user and cost alone, so asking twice for one name gives the same salt. No
// password goes in, so a login against it is expected to fail at the proof.
Verifier StandInVerifier(const std::array<std::uint8_t, 32>& secret, std::string_view user,
                         const PasswordCost& cost) {
  Verifier v;
  v.cost = cost;
  const Scalar salt = HashToScalar("salt", secret.data(), secret.size(), user, nullptr, 0);
  std::memcpy(v.salt.data(), salt.data(), v.salt.size());
  v.w0 = HashToScalar("w0", secret.data(), secret.size(), user, nullptr, 0);
  Scalar w1 = HashToScalar("w1", secret.data(), secret.size(), user, nullptr, 0);
  crypto_scalarmult_ristretto255_base(v.L.data(), w1.data());
  sodium_memzero(w1.data(), w1.size());
  return v;
}

// Both sides must pass the same bytes in the same order, or their proofs and the signature won't
// match. Each payload follows its length in four bytes, lowest first: 3 bytes are led by 03 00 00
// 00.
std::vector<std::uint8_t> LoginContext(const std::vector<std::uint8_t>& helloPayload,
                                       const std::vector<std::uint8_t>& replyPayload) {
  std::vector<std::uint8_t> out;
  for (const auto* part : {&helloPayload, &replyPayload}) {
    const auto size = static_cast<std::uint32_t>(part->size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    out.insert(out.end(), part->begin(), part->end());
  }
  return out;
}

ClientExchange::ClientExchange(const PasswordScalars& w, std::vector<std::uint8_t> context,
                               const RecorderKey& recorderKey)
    : w_(w), context_(std::move(context)), recorderKey_(recorderKey) {
  crypto_core_ristretto255_scalar_random(x_.data());
  // A failed Blind isn't reported here but makes Finish return false.
  ok_ = Blind(x_, w_.w0, PointM(), share_);
}

ClientExchange::~ClientExchange() {
  sodium_memzero(&w_, sizeof w_);
  sodium_memzero(x_.data(), x_.size());
}

// clientProof and keys are written only when signature and proof both hold; otherwise they stay as
// they were.
bool ClientExchange::Finish(const Point& recorderShare, const Digest& recorderProof,
                            const LoginSignature& signature, Digest& clientProof,
                            SessionKeys& keys) {
  if (!ok_) return false;
  ok_ = false;  // one answer only
  // Only the holder of the key it showed answers for it.
  if (!CheckLoginSignature(recorderKey_, context_, share_, recorderShare, signature)) return false;
  // t is y*G once the blinding is off. Then z = x*y*G and v = w1*y*G, which Answer reaches as
  // y*(x*G) and y*L. With another w0 or w1 the points differ, and so does the proof.
  Point t, z, v;
  if (!Unblind(recorderShare, w_.w0, PointN(), t) ||
      crypto_scalarmult_ristretto255(z.data(), x_.data(), t.data()) != 0 ||
      crypto_scalarmult_ristretto255(v.data(), w_.w1.data(), t.data()) != 0) {
    return false;
  }
  Derived d = Derive(context_, share_, recorderShare, z, v, w_.w0);
  const bool recorderKnows =
      sodium_memcmp(d.recorderProof.data(), recorderProof.data(), recorderProof.size()) == 0;
  if (recorderKnows) {
    clientProof = d.clientProof;
    keys = d.keys;
  }
  sodium_memzero(&d, sizeof d);
  return recorderKnows;
}

RecorderExchange::RecorderExchange(const Verifier& v, std::vector<std::uint8_t> context,
                                   const RecorderIdentity& identity)
    : v_(v), context_(std::move(context)), identity_(identity) {}

RecorderExchange::~RecorderExchange() {
  sodium_memzero(&v_, sizeof v_);
  sodium_memzero(&keys_, sizeof keys_);
}

// Answers once, as a second share in the same exchange would allow another guess. share may
// already be written when this returns false, so the outputs count only on true.
bool RecorderExchange::Answer(const Point& clientShare, Point& share, Digest& proof,
                              LoginSignature& signature) {
  if (answered_) return false;
  answered_ = true;
  Scalar y;
  crypto_core_ristretto255_scalar_random(y.data());
  Point t, z, v;
  const bool ok = Blind(y, v_.w0, PointN(), share) && Unblind(clientShare, v_.w0, PointM(), t) &&
                  crypto_scalarmult_ristretto255(z.data(), y.data(), t.data()) == 0 &&
                  crypto_scalarmult_ristretto255(v.data(), y.data(), v_.L.data()) == 0;
  // Wiped before the result is looked at, so that it happens on failure too.
  sodium_memzero(y.data(), y.size());
  if (!ok) return false;
  Derived d = Derive(context_, clientShare, share, z, v, v_.w0);
  proof = d.recorderProof;
  signature = identity_.Sign(context_, clientShare, share);
  // Kept for Check: the keys are handed out only after the client has shown its own proof.
  expected_ = d.clientProof;
  keys_ = d.keys;
  ready_ = true;
  sodium_memzero(&d, sizeof d);
  return true;
}

// False until Answer has succeeded, since expected_ holds nothing to compare with before. The
// comparison takes constant time, and keys is left alone on failure.
bool RecorderExchange::Check(const Digest& clientProof, SessionKeys& keys) const {
  if (!ready_ || sodium_memcmp(expected_.data(), clientProof.data(), clientProof.size()) != 0) {
    return false;
  }
  keys = keys_;
  return true;
}

}  // namespace protocol
