/*
 * Plays both ends of the password login in memory, handing shares, proofs and signatures straight
 * from one object to the other. The client makes its share when it is constructed, the recorder's
 * Answer takes it, the client's Finish checks the reply and yields a proof, and the recorder's
 * Check accepts that proof. The fixture's Run performs this sequence and reports whether it
 * completed. The tests change an input such as the password, user, key, context or share and
 * expect a refusal; others cover the text forms and the cost limits.
 */
#include "devices/protocol/auth.h"

#include <gtest/gtest.h>

namespace protocol {
namespace {

// Every byte of the secret is the seed, so a seed stands for the same recorder on every run and
// two seeds give a test two recorders.
RecorderIdentity IdentityOf(std::uint8_t seed) {
  RecorderSecret secret;
  secret.fill(seed);
  return RecorderIdentity(secret);
}

class Login : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, because libsodium has to be initialised before
  // verifiers and exchanges use it.
  static void SetUpTestSuite() { ASSERT_TRUE(InitCrypto()); }

  // One whole exchange; true when both sides end with the same keys.
  // shownKey: the key the client takes the recorder's for; by default the
  // recorder's own.
  static bool Run(const Verifier& stored, std::string_view user, std::string_view password,
                  SessionKeys* out = nullptr, const RecorderIdentity& identity = IdentityOf(1),
                  std::optional<RecorderKey> shownKey = std::nullopt) {
    // Salt and cost come from the stored verifier, as a real client gets them from the recorder. A
    // wrong name or password is therefore no error here; it gives other scalars, and the exchange
    // has to notice.
    const auto w = DerivePasswordScalars(user, password, stored.cost, stored.salt);
    if (!w) return false;
    const std::vector<std::uint8_t> context = {1, 2, 3};
    ClientExchange client(*w, context, shownKey.value_or(identity.Key()));
    RecorderExchange recorder(stored, context, identity);
    Point y;
    Digest recorderProof, clientProof;
    LoginSignature signature;
    SessionKeys clientKeys, recorderKeys;
    // The chain keeps the protocol's order: Answer fills y, the proof and the signature that
    // Finish reads, and Finish fills the proof that Check reads. The first step to fail ends the
    // run.
    if (!client.Ok() || !recorder.Answer(client.Share(), y, recorderProof, signature) ||
        !client.Finish(y, recorderProof, signature, clientProof, clientKeys) ||
        !recorder.Check(clientProof, recorderKeys)) {
      return false;
    }
    // These are EXPECTs because gtest's ASSERT macros return void and do not compile in a function
    // returning bool. Differing keys fail the test, yet Run still returns true.
    EXPECT_EQ(clientKeys.clientToRecorder, recorderKeys.clientToRecorder);
    EXPECT_EQ(clientKeys.recorderToClient, recorderKeys.recorderToClient);
    // Both directions count their nonces from zero, so a shared key would use the same nonce
    // twice.
    EXPECT_NE(clientKeys.clientToRecorder, clientKeys.recorderToClient);
    if (out) *out = clientKeys;
    return true;
  }
};

TEST_F(Login, OnlyTheRightUserAndPasswordAgreeOnKeys) {
  const Verifier v = *MakeVerifier("admin", "s3cret", TestCost());
  SessionKeys first, second;
  EXPECT_TRUE(Run(v, "admin", "s3cret", &first));
  EXPECT_TRUE(Run(v, "admin", "s3cret", &second));
  EXPECT_NE(first.clientToRecorder, second.clientToRecorder);  // fresh every session
  EXPECT_FALSE(Run(v, "admin", "s3creT"));
  EXPECT_FALSE(Run(v, "admin2", "s3cret"));  // the name is bound into the scalars
  std::array<std::uint8_t, 32> secret{};
  secret[0] = 7;
  EXPECT_FALSE(Run(StandInVerifier(secret, "nobody", TestCost()), "nobody", "s3cret"));
}

TEST_F(Login, OnlyTheHolderOfTheKeyShownAnswersForIt) {
  const Verifier v = *MakeVerifier("admin", "s3cret", TestCost());
  const RecorderIdentity north = IdentityOf(1), south = IdentityOf(2);
  EXPECT_NE(north.Key(), south.Key());
  EXPECT_EQ(IdentityOf(2).Key(), south.Key());  // the same secret, the same key
  // South passes when the client is shown South's own key, so the refusal that follows is due to
  // the key alone.
  EXPECT_TRUE(Run(v, "admin", "s3cret", nullptr, south));
  // South, with the same verifier, answering for the key North showed.
  EXPECT_FALSE(Run(v, "admin", "s3cret", nullptr, south, north.Key()));
  // The stand-in secret is no part of the signing key.
  EXPECT_NE(RecorderSecret(north.StandInSecret()), RecorderSecret{});
  EXPECT_NE(north.StandInSecret(), south.StandInSecret());
}

TEST_F(Login, KeysRoundTripAsText) {
  const RecorderKey key = IdentityOf(3).Key();
  const std::string text = KeyText(key);
  EXPECT_EQ(text.size(), 64u);
  EXPECT_EQ(ShortKeyText(key), text.substr(0, 8));
  EXPECT_EQ(ParseKeyText(text), key);
  // In order: no text, 63 characters, 65 characters, and the right 64 but starting with "zz",
  // which is not hex.
  for (const std::string& bad :
       {std::string(), text.substr(1), text + "0", "zz" + text.substr(2)}) {
    EXPECT_FALSE(ParseKeyText(bad)) << bad;
  }
}

TEST_F(Login, AClientPaysNoMoreThanItsLimit) {
  const PasswordCost limit = StoredCost();
  struct Case {
    PasswordCost cost;
    bool paid;
  };
  // The limit is inclusive: the limit itself passes, while one pass or one byte more does not.
  // Zero passes are below the limit and still refused, because the cost must be acceptable too.
  for (const Case& c : {Case{limit, true}, Case{TestCost(), true},
                        Case{{limit.opslimit + 1, limit.memlimit}, false},
                        Case{{limit.opslimit, limit.memlimit + 1}, false},
                        Case{{16, 256ull << 20}, false}, Case{{0, limit.memlimit}, false}}) {
    EXPECT_EQ(WithinLimit(c.cost, limit), c.paid) << c.cost.opslimit << " " << c.cost.memlimit;
  }
}

TEST_F(Login, AChangedContextOrARepeatedAnswerFails) {
  const Verifier v = *MakeVerifier("admin", "pw", TestCost());
  const auto w = DerivePasswordScalars("admin", "pw", v.cost, v.salt);
  ASSERT_TRUE(w);
  // The client saw another reply (say, a weaker cipher) than the recorder sent.
  const RecorderIdentity identity = IdentityOf(1);
  ClientExchange client(*w, {1}, identity.Key());
  RecorderExchange recorder(v, {2}, identity);
  Point y;
  Digest proof, clientProof;
  LoginSignature signature;
  SessionKeys keys;
  // The recorder cannot see which context the client holds, so Answer succeeds; the mismatch first
  // shows in Finish.
  ASSERT_TRUE(recorder.Answer(client.Share(), y, proof, signature));
  EXPECT_FALSE(client.Finish(y, proof, signature, clientProof, keys));
  EXPECT_FALSE(recorder.Answer(client.Share(), y, proof, signature));  // one answer per exchange
}

TEST_F(Login, ARecordedLoginDoesNotPassAgain) {
  const Verifier v = *MakeVerifier("admin", "pw", TestCost());
  const auto w = DerivePasswordScalars("admin", "pw", v.cost, v.salt);
  const RecorderIdentity identity = IdentityOf(1);
  ClientExchange client(*w, {}, identity.Key());
  RecorderExchange first(v, {}, identity);
  Point y;
  Digest proof, clientProof;
  LoginSignature signature;
  SessionKeys keys;
  // The login must succeed once, so that the share and proof replayed below are known to be good
  // ones.
  ASSERT_TRUE(first.Answer(client.Share(), y, proof, signature));
  ASSERT_TRUE(client.Finish(y, proof, signature, clientProof, keys));
  ASSERT_TRUE(first.Check(clientProof, keys));
  // The same share and proof, sent to a new session of the recorder.
  RecorderExchange again(v, {}, identity);
  // Answer overwrites y and proof but leaves clientProof as the first session accepted it. The new
  // session expects a proof that matches its own fresh share.
  ASSERT_TRUE(again.Answer(client.Share(), y, proof, signature));
  EXPECT_FALSE(again.Check(clientProof, keys));
  RecorderExchange unanswered(v, {}, identity);
  // Digest{} equals the initial value of expected_, so a bare comparison would match; Check has to
  // refuse because nothing was answered yet.
  EXPECT_FALSE(unanswered.Check(Digest{}, keys));
}

TEST_F(Login, SharesThatAreNoPointsAreRefused) {
  const Verifier v = *MakeVerifier("admin", "pw", TestCost());
  Point bad;
  // Bytes of 0xFF encode a number above the field's prime 2^255 - 19, which no canonical
  // ristretto255 encoding does.
  bad.fill(0xFF);
  RecorderExchange recorder(v, {}, IdentityOf(1));
  Point y;
  Digest proof;
  LoginSignature signature;
  EXPECT_FALSE(recorder.Answer(bad, y, proof, signature));
  EXPECT_FALSE(recorder.Answer(Point{}, y, proof, signature));
}

TEST_F(Login, VerifiersRoundTripAsTextAndKeepNoPassword) {
  const Verifier v = *MakeVerifier("admin", "pw", TestCost());
  const std::string text = VerifierText(v);
  EXPECT_EQ(text.find("pw"), std::string::npos);
  const auto back = ParseVerifier(text);
  ASSERT_TRUE(back);
  EXPECT_TRUE(Run(*back, "admin", "pw"));
  std::string broken = text;
  // Changes the last hex digit of L to one that surely differs. The result may be no point, which
  // the parser may refuse, or another point, with which the login must fail; either outcome
  // passes.
  broken.back() = broken.back() == '0' ? '1' : '0';
  const auto changed = ParseVerifier(broken);
  EXPECT_TRUE(!changed || !Run(*changed, "admin", "pw"));
  for (const std::string& bad :
       {std::string(), text.substr(1), text + ":", text.substr(0, text.size() - 2),
        std::string("spake2p-argon2id:0:8192:") + text.substr(text.find(':', 24) + 1)}) {
    EXPECT_FALSE(ParseVerifier(bad)) << bad;
  }
  // 1ull << 40 bytes is 1 TiB per guess.
  EXPECT_FALSE(MakeVerifier("admin", "pw", {1, 1ull << 40}));  // beyond what clients pay
}

}  // namespace
}  // namespace protocol
