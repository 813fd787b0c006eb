/*
 * Checks loading, saving and the small parsers behind them. The fixture gives each of its tests a
 * folder and a key file inside it, so sealing and unsealing run for real without the user's own
 * key. The AlertsConfigCheck tests need no fixture, because the functions they call work on their
 * arguments alone.
 */
#include "alerts/alerts_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/data_protection.h"
#include "platform/testing/test_folder.h"

namespace alerts {
namespace {

class AlertsConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test works with paths built
    // on an empty folder.
    ASSERT_FALSE(folder_.Path().empty());
    platform::SetKeyFileForTests(folder_.Sub("key/protection.key"));
  }
  void TearDown() override { platform::SetKeyFileForTests(""); }

  std::string File() const { return folder_.Sub("Alerts.ini"); }

  platform::testing::TestFolder folder_;
};

// Nothing has written the file yet, so this takes the branch for a missing file and not the one
// for an unreadable file.
TEST_F(AlertsConfigTest, MissingFileIsNoChannel) {
  std::string error;
  const auto config = LoadAlertsConfig(File(), &error);
  ASSERT_TRUE(config) << error;
  EXPECT_FALSE(config->mail.On());
  EXPECT_FALSE(config->webhook.On());
  EXPECT_FALSE(config->mqtt.On());
}

TEST_F(AlertsConfigTest, SavedAndReadBackWithSecretsSealed) {
  AlertsConfig config;
  // 1320 to 420, a span that crosses midnight.
  config.quiet = {22 * 60, 7 * 60};
  config.summaryAt = 8 * 60 + 30;
  config.repeatMinutes = 45;
  config.mail.server = "mail.example.com:587";
  config.mail.user = "ops";
  config.mail.password = "mail-pass-1";
  config.mail.from = "recolta@example.com";
  config.mail.to = {"a@example.com", "b@example.com"};
  config.webhook.url = "https://hooks.example.com/x";
  config.webhook.secret = "hook-secret-2";
  config.mqtt.server = "broker:1883";
  config.mqtt.password = "mqtt-pass-3";
  std::string error;
  ASSERT_TRUE(SaveAlertsConfig(File(), config, &error)) << error;

  // Reads the raw file, not the loaded config, since loading would show the secrets unsealed
  // either way.
  const std::string text = folder_.Read("Alerts.ini");
  for (const char* secret : {"mail-pass-1", "hook-secret-2", "mqtt-pass-3"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " stored in the clear";
  struct stat st {};
  ASSERT_EQ(stat(File().c_str(), &st), 0);
  // The mask 007 covers the rights of others only; the group's bits are not tested.
  EXPECT_EQ(st.st_mode & 007, 0u) << "others may read the alerts file";

  const auto back = LoadAlertsConfig(File(), &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->quiet.from, 22 * 60);
  EXPECT_EQ(back->quiet.to, 7 * 60);
  // Compares an optional with 510, so an empty summaryAt fails as well.
  EXPECT_EQ(back->summaryAt, 8 * 60 + 30);
  EXPECT_EQ(back->repeatMinutes, 45);
  EXPECT_EQ(back->mail.password, "mail-pass-1");
  EXPECT_EQ(back->mail.to, config.mail.to);
  EXPECT_EQ(back->webhook.secret, "hook-secret-2");
  EXPECT_EQ(back->mqtt.password, "mqtt-pass-3");

  // Another user's key cannot unseal them, and says which key it is.
  platform::SetKeyFileForTests(folder_.Sub("other/protection.key"));
  // The file is unchanged and only the key differs. The mail password is the first secret
  // LoadAlertsConfig unseals, so it is the one named.
  EXPECT_FALSE(LoadAlertsConfig(File(), &error));
  EXPECT_NE(error.find("[Mail] Password"), std::string::npos) << error;
  EXPECT_EQ(error.find("mail-pass-1"), std::string::npos);
}

TEST_F(AlertsConfigTest, WrongLinesAreNamed) {
  // The expected text is only part of the message, which starts with the file's path. "plain" has
  // five characters, an odd number, so FromHex refuses it before any unsealing.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"[Alerts]\nQuietHour=22-7\n", "unknown key QuietHour in [Alerts]"},
      {"[Mial]\nServer=x\n", "unknown section [Mial] on line 1"},
      {"[Alerts]\nQuietHours=late\n", "QuietHours is HH:MM-HH:MM, not late"},
      {"[Alerts]\nSummaryAt=25:00\n", "SummaryAt is HH:MM, not 25:00"},
      {"[Alerts]\nBehindDays=-1\n", "BehindDays is a whole number, not -1"},
      {"[Mail]\nSecurity=ssl\n", "Security is starttls, tls or none, not ssl"},
      {"[Webhook]\nSecret=plain\n", "[Webhook] Secret is not a sealed secret"},
  };
  for (const auto& c : cases) {
    folder_.Write("Alerts.ini", c.text);
    std::string error;
    EXPECT_FALSE(LoadAlertsConfig(File(), &error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " -> " << error;
  }
}

TEST(AlertsConfigCheck, ChannelProblems) {
  MailConfig mail;
  mail.server = "mail.example.com:587";
  mail.from = "r@example.com";
  mail.to = {"ops@example.com"};
  EXPECT_EQ(MailProblem(mail), "");
  // Holds an @, so only the check for blanks and line breaks can refuse it.
  mail.to = {"ops@example.com\r\nBcc: x@y"};
  EXPECT_NE(MailProblem(mail), "");
  mail.to = {"ops@example.com"};
  mail.security = MailSecurity::kNone;
  mail.user = "ops";
  EXPECT_NE(MailProblem(mail).find("in the clear"), std::string::npos);
  // The same login without TLS is accepted now, because the server is on loopback.
  mail.server = "127.0.0.1:2525";
  EXPECT_EQ(MailProblem(mail), "");

  EXPECT_NE(WebhookProblem({"ftp://x", "s"}), "");
  EXPECT_NE(WebhookProblem({"https://x", ""}), "");
  EXPECT_EQ(WebhookProblem({"https://x", "s"}), "");

  MqttConfig mqtt;
  // Without a port the fallback applies, so the login in the clear is the only problem left to
  // find.
  mqtt.server = "broker.example.com";
  mqtt.user = "u";
  EXPECT_NE(MqttProblem(mqtt).find("in the clear"), std::string::npos);
  mqtt.tls = true;
  EXPECT_EQ(MqttProblem(mqtt), "");
  // TLS is on by now, so the wildcard alone causes the problem.
  mqtt.prefix = "home/#";
  EXPECT_NE(MqttProblem(mqtt), "");
}

TEST(AlertsConfigCheck, ServersAndTimes) {
  const struct {
    const char* text;
    bool ok;
    const char* host;
    int port;
  } servers[] = {
      {"mail.example.com", true, "mail.example.com", 25},
      {"mail.example.com:587", true, "mail.example.com", 587},
      {"[::1]:2525", true, "::1", 2525},
      {"host:", false, "", 0},
      {"host:70000", false, "", 0},
      {"user@host", false, "", 0},
      {"", false, "", 0},
  };
  for (const auto& s : servers) {
    std::string host;
    int port = 0;
    EXPECT_EQ(SplitServer(s.text, 25, &host, &port), s.ok) << s.text;
    // After a failure host and port carry no meaning, so they are compared only on success.
    if (s.ok) {
      EXPECT_EQ(host, s.host) << s.text;
      EXPECT_EQ(port, s.port) << s.text;
    }
  }
  const QuietHours night = *ParseQuietHours("22:00-07:00");
  EXPECT_TRUE(night.Holds(23 * 60));
  // Minute 419 is the last quiet one; 420, the end itself, is already outside.
  EXPECT_TRUE(night.Holds(6 * 60 + 59));
  EXPECT_FALSE(night.Holds(7 * 60));
  EXPECT_FALSE(night.Holds(12 * 60));
  const QuietHours lunch = *ParseQuietHours("12-13");
  EXPECT_TRUE(lunch.Holds(12 * 60 + 30));
  EXPECT_FALSE(lunch.Holds(13 * 60));
  // A single time has no dash and so is no span.
  EXPECT_FALSE(ParseQuietHours("22:00"));
}

}  // namespace
}  // namespace alerts
