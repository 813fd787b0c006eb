/*
 * Tests the login by running client and recorder against each other in one process, with no
 * network between them. The Run helper plays a whole exchange with equal contexts; the other tests
 * drive the two objects by hand to change one thing, such as the context, the session or the
 * share. All of them use the cheapest password cost to stay quick.
 */
#include "devices/protocol/auth.h"

#include <gtest/gtest.h>

namespace protocol {
namespace {

class Login : public ::testing::Test {
 protected:
  // The tests use libsodium directly through the exchanges, which do not initialise it themselves.
  static void SetUpTestSuite() { ASSERT_TRUE(InitCrypto()); }

  // One whole exchange; true when both sides end with the same keys.
  static bool Run(const Verifier& stored, std::string_view user, std::string_view password,
                  SessionKeys* out = nullptr) {
    // The client works from the stored salt and cost, as it would after receiving them from the
    // recorder.
    const auto w = DerivePasswordScalars(user, password, stored.cost, stored.salt);
    if (!w) return false;
    const std::vector<std::uint8_t> context = {1, 2, 3};
    ClientExchange client(*w, context);
    RecorderExchange recorder(stored, context);
    Point y;
    Digest recorderProof, clientProof;
    SessionKeys clientKeys, recorderKeys;
    // The order matters: Answer fills y and recorderProof for Finish, which fills clientProof for
    // Check. The first refusal ends the run.
    if (!client.Ok() || !recorder.Answer(client.Share(), y, recorderProof) ||
        !client.Finish(y, recorderProof, clientProof, clientKeys) ||
        !recorder.Check(clientProof, recorderKeys)) {
      return false;
    }
    EXPECT_EQ(clientKeys.clientToRecorder, recorderKeys.clientToRecorder);
    EXPECT_EQ(clientKeys.recorderToClient, recorderKeys.recorderToClient);
    // Equal keys in both directions would let frames be reflected to their sender.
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
  // Both runs use the same verifier, so the difference comes from the random scalars of each
  // exchange.
  EXPECT_NE(first.clientToRecorder, second.clientToRecorder);  // fresh every session
  EXPECT_FALSE(Run(v, "admin", "s3creT"));
  EXPECT_FALSE(Run(v, "admin2", "s3cret"));  // the name is bound into the scalars
  std::array<std::uint8_t, 32> secret{};
  secret[0] = 7;
  EXPECT_FALSE(Run(StandInVerifier(secret, "nobody", TestCost()), "nobody", "s3cret"));
}

TEST_F(Login, AChangedContextOrARepeatedAnswerFails) {
  const Verifier v = *MakeVerifier("admin", "pw", TestCost());
  const auto w = DerivePasswordScalars("admin", "pw", v.cost, v.salt);
  ASSERT_TRUE(w);
  // The client saw another reply (say, a weaker cipher) than the recorder sent.
  ClientExchange client(*w, {1});
  RecorderExchange recorder(v, {2});
  Point y;
  Digest proof, clientProof;
  SessionKeys keys;
  // Answer cannot notice the difference, as the context affects only the proof; the client finds
  // it in Finish.
  ASSERT_TRUE(recorder.Answer(client.Share(), y, proof));
  EXPECT_FALSE(client.Finish(y, proof, clientProof, keys));
  EXPECT_FALSE(recorder.Answer(client.Share(), y, proof));  // one answer per exchange
}

TEST_F(Login, ARecordedLoginDoesNotPassAgain) {
  const Verifier v = *MakeVerifier("admin", "pw", TestCost());
  const auto w = DerivePasswordScalars("admin", "pw", v.cost, v.salt);
  ClientExchange client(*w, {});
  RecorderExchange first(v, {});
  Point y;
  Digest proof, clientProof;
  SessionKeys keys;
  ASSERT_TRUE(first.Answer(client.Share(), y, proof));
  ASSERT_TRUE(client.Finish(y, proof, clientProof, keys));
  ASSERT_TRUE(first.Check(clientProof, keys));
  // The same share and proof, sent to a new session of the recorder.
  RecorderExchange again(v, {});
  // The new session draws its own y, so it expects another proof although the client's share is
  // the same.
  ASSERT_TRUE(again.Answer(client.Share(), y, proof));
  EXPECT_FALSE(again.Check(clientProof, keys));
  RecorderExchange unanswered(v, {});
  // A zero digest equals the initial expected_, so only the ready_ test refuses it.
  EXPECT_FALSE(unanswered.Check(Digest{}, keys));
}

TEST_F(Login, SharesThatAreNoPointsAreRefused) {
  const Verifier v = *MakeVerifier("admin", "pw", TestCost());
  Point bad;
  // This is above the field's prime and so no canonical encoding; Unblind refuses it.
  bad.fill(0xFF);
  RecorderExchange recorder(v, {});
  Point y;
  Digest proof;
  EXPECT_FALSE(recorder.Answer(bad, y, proof));
  EXPECT_FALSE(recorder.Answer(Point{}, y, proof));
}

TEST_F(Login, VerifiersRoundTripAsTextAndKeepNoPassword) {
  const Verifier v = *MakeVerifier("admin", "pw", TestCost());
  const std::string text = VerifierText(v);
  // Hex digits contain neither p nor w, so the match cannot occur by chance.
  EXPECT_EQ(text.find("pw"), std::string::npos);
  const auto back = ParseVerifier(text);
  ASSERT_TRUE(back);
  EXPECT_TRUE(Run(*back, "admin", "pw"));
  std::string broken = text;
  // Changes the last digit of L. The result is either no valid point, which the parser refuses, or
  // another point, with which the two sides disagree on v.
  broken.back() = broken.back() == '0' ? '1' : '0';
  const auto changed = ParseVerifier(broken);
  EXPECT_TRUE(!changed || !Run(*changed, "admin", "pw"));
  // The empty text has one field instead of six, a missing first letter spoils the tag, an added
  // colon makes a seventh field, and two digits fewer leave L at 62 instead of 64.
  for (const std::string& bad :
       {std::string(), text.substr(1), text + ":", text.substr(0, text.size() - 2),
        std::string("spake2p-argon2id:0:8192:") + text.substr(text.find(':', 24) + 1)}) {
    EXPECT_FALSE(ParseVerifier(bad)) << bad;
  }
  // 1 TiB is refused by the cost check, before Argon2id tries to allocate it.
  EXPECT_FALSE(MakeVerifier("admin", "pw", {1, 1ull << 40}));  // beyond what clients pay
}

}  // namespace
}  // namespace protocol
