// The channels and the alerter against real servers on loopback: a mail
// server, a webhook receiver that checks the signature, a mosquitto broker.
#include <gtest/gtest.h>

#include <atomic>

#include "alerts/alerter.h"
#include "alerts/mail_channel.h"
#include "alerts/mqtt_channel.h"
#include "alerts/testing/loopback_servers.h"
#include "alerts/webhook_channel.h"
#include "platform/testing/local_time.h"

namespace alerts {
namespace {

using testing::MailServer;
using testing::MqttBroker;
using testing::MqttSubscriber;
using testing::WaitForFiles;
using testing::WebhookReceiver;

// GTEST_SKIP returns from the function it stands in, so the macro has to be used directly in a
// test's body, before any server is started. In a helper it would leave only the helper.
#define SKIP_WITHOUT_SERVERS()                                                 \
  if (const std::string missing = testing::MissingServers(); !missing.empty()) \
  GTEST_SKIP() << "not installed:" << missing << " (./run setup installs them)"

// Lies outside the quiet hours of 22:00 to 07:00 that AlerterTest sets, so the first alerts there
// are not held back.
constexpr std::int64_t kNoon = 1798804800;  // 2027-01-01 12:00 UTC
constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 60 * kMinute;

// A problem is listed both as an event and as open; a recovery is an event only. The empty open
// list is what the MQTT test later sees as the state "ok".
AlertMessage Change(const std::string& recorder, bool problem, const std::string& text) {
  AlertMessage m;
  m.host = "test-host";
  m.time = kNoon;
  m.events.push_back({AlertKind::kUnreachable, recorder, text, problem});
  if (problem) m.open.push_back({AlertKind::kUnreachable, recorder, text, kNoon});
  return m;
}

// Settings that should work if the password is right: the server's own certificate serves as the
// CA file, and two recipients let the test see that both are served. The failure cases below each
// start from these and change one thing.
MailConfig Mail(const MailServer& server, const std::string& password) {
  MailConfig mail;
  mail.server = "127.0.0.1:" + std::to_string(server.port);
  mail.security = MailSecurity::kStartTls;
  mail.caFile = server.Certificate();
  mail.user = "ops";
  mail.password = password;
  mail.from = "recolta@example.com";
  mail.to = {"first@example.com", "second@example.com"};
  return mail;
}

TEST(MailChannelTest, StartTlsLoginAndEveryRecipient) {
  SKIP_WITHOUT_SERVERS();
  MailServer server;
  ASSERT_TRUE(server.Start("ops", "right-password", true));

  MailChannel good(Mail(server, "right-password"));
  // The recorder's name carries a line break and a header of its own, to see whether it can get
  // out of the subject line.
  const DeliveryResult sent =
      good.Deliver(Change("Gate\r\nBcc: someone@example.com", true, "no answer for 20 minutes"));
  ASSERT_TRUE(sent.Ok()) << sent.Describe();
  const auto mails = WaitForFiles(server.folder.Path(), ".eml", 1);
  ASSERT_EQ(mails.size(), 1u);
  const std::string& mail = mails.begin()->second;
  // The two blanks after "Gate" stand where the carriage return and the line feed were.
  EXPECT_NE(mail.find("Subject: [Recolta test-host] Problem: recorder unreachable, Gate  Bcc:"),
            std::string::npos)
      << mail;
  // The headers end at the first empty line; the search is limited to them because the body may
  // repeat the name.
  const std::string headers = mail.substr(0, mail.find("\r\n\r\n"));
  EXPECT_EQ(headers.find("\r\nBcc:"), std::string::npos) << "a recorder's name added a header";
  EXPECT_NE(mail.find("no answer for 20 minutes"), std::string::npos);
  const auto rcpt = WaitForFiles(server.folder.Path(), ".rcpt", 1);
  // One mail with both recipients, not one mail for each.
  EXPECT_EQ(rcpt.begin()->second, "first@example.com\nsecond@example.com");

  const struct {
    const char* name;
    MailConfig config;
    DeliveryOutcome outcome;
  } failures[] = {
      {"wrong password", Mail(server, "wrong"), DeliveryOutcome::kLoginRefused},
      {"certificate of no known CA",
       [&] {
         MailConfig m = Mail(server, "right-password");
         // Without the CA file nothing vouches for the test server's certificate, so the delivery
         // must fail at the secure connection and not at the login.
         m.caFile.clear();
         return m;
       }(),
       DeliveryOutcome::kSecure},
      {"nobody listening",
       [&] {
         MailConfig m = Mail(server, "right-password");
         // A port with no server behind it, so that the connection itself fails.
         m.server = "127.0.0.1:" + std::to_string(testing::FreePort());
         return m;
       }(),
       DeliveryOutcome::kUnreachable},
  };
  for (const auto& f : failures) {
    MailTiming quick{5, 10};
    const DeliveryResult r = MailChannel(f.config, quick).Deliver(Change("Gate", true, "x"));
    EXPECT_EQ(r.outcome, f.outcome) << f.name << ": " << r.Describe();
    // The description can end up in a log, so it must not show the password.
    EXPECT_EQ(r.Describe().find("right-password"), std::string::npos);
  }
  // Asks for a second mail, so that one sent by a failed attempt has time to turn up; only the
  // first may be there.
  EXPECT_EQ(WaitForFiles(server.folder.Path(), ".eml", 2, 200).size(), 1u);
}

TEST(WebhookChannelTest, SignedPostsAndRetriesWhenTheReceiverAsksForLater) {
  SKIP_WITHOUT_SERVERS();
  const WebhookTiming quick{3, std::chrono::milliseconds(10), 2, 5};
  WebhookReceiver receiver;
  ASSERT_TRUE(receiver.Start("shared-secret", 2));
  const std::string url = "http://127.0.0.1:" + std::to_string(receiver.port) + "/hook";

  const AlertMessage message = Change("Gate", true, "no answer");
  const DeliveryResult sent = WebhookChannel({url, "shared-secret"}, quick).Deliver(message);
  ASSERT_TRUE(sent.Ok()) << sent.Describe();
  const auto posts = WaitForFiles(receiver.folder.Path(), ".json", 1);
  ASSERT_EQ(posts.size(), 1u);
  // The body must match message.Json() byte for byte, as the receiver checks a signature on what
  // it gets.
  EXPECT_EQ(posts.begin()->second, message.Json());

  // Same receiver and message, but another secret: the 401 is reported as a refused login, and the
  // receiver files the post as .bad.
  const DeliveryResult forged = WebhookChannel({url, "other-secret"}, quick).Deliver(message);
  EXPECT_EQ(forged.outcome, DeliveryOutcome::kLoginRefused) << forged.Describe();
  EXPECT_EQ(forged.status, 401);
  EXPECT_EQ(WaitForFiles(receiver.folder.Path(), ".bad", 1).size(), 1u);

  WebhookReceiver down;
  ASSERT_TRUE(down.Start("shared-secret", 100));
  const DeliveryResult refused =
      WebhookChannel({"http://127.0.0.1:" + std::to_string(down.port), "shared-secret"}, quick)
          .Deliver(message);
  // This receiver does not recover within the attempts allowed, so the last status comes back,
  // still marked as worth another try.
  EXPECT_EQ(refused.status, 503);
  EXPECT_TRUE(refused.Retryable());
}

TEST(MqttChannelTest, RetainedStatePerRecorderAndRefusedLogin) {
  SKIP_WITHOUT_SERVERS();
  MqttBroker broker;
  ASSERT_TRUE(broker.Start("recolta", "broker-pass"));
  MqttConfig config;
  config.server = "127.0.0.1:" + std::to_string(broker.port);
  config.user = "recolta";
  config.password = "broker-pass";
  MqttChannel channel(config, "site/a");

  MqttSubscriber live;
  // Subscribed before the first delivery, so it sees each message as it is published, in order.
  // The subscriber further down starts late on purpose.
  ASSERT_TRUE(live.Start(broker.port, "site/a/#", "recolta", "broker-pass"));
  ASSERT_TRUE(channel.Deliver(Change("Gate/1", true, "no answer")).Ok());
  const auto got = live.WaitFor(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].topic, "site/a/events");
  // The slash in "Gate/1" becomes an underscore; left as it is, it would add a topic level, and
  // the filter site/a/+/state used below would no longer match.
  EXPECT_EQ(got[1].topic, "site/a/Gate_1/unreachable");
  EXPECT_NE(got[1].payload.find("\"problem\":true"), std::string::npos);
  EXPECT_EQ(got[2].topic, "site/a/Gate_1/state");
  EXPECT_EQ(got[2].payload, "{\"state\":\"problem\",\"open\":[\"unreachable\"]}");

  ASSERT_TRUE(channel.Deliver(Change("Gate/1", false, "back")).Ok());
  // A tool that subscribes later still learns each recorder's state.
  MqttSubscriber later;
  // The + stands for exactly one level, here the recorder. The broker keeps only the last retained
  // message of a topic, so one message is expected: the recovery, not the problem before it.
  ASSERT_TRUE(later.Start(broker.port, "site/a/+/state", "recolta", "broker-pass"));
  const auto retained = later.WaitFor(1);
  ASSERT_EQ(retained.size(), 1u);
  EXPECT_TRUE(retained[0].retained);
  EXPECT_EQ(retained[0].payload, "{\"state\":\"ok\",\"open\":[]}");

  config.password = "wrong";
  // A new channel with the wrong password, so the login is tried afresh and not over the
  // connection made above.
  const DeliveryResult refused = MqttChannel(config, "site/a").Deliver(Change("Gate", true, "x"));
  EXPECT_EQ(refused.outcome, DeliveryOutcome::kLoginRefused) << refused.Describe();
  config.server = "127.0.0.1:" + std::to_string(testing::FreePort());
  EXPECT_EQ(MqttChannel(config, "site/a").Deliver(Change("Gate", true, "x")).outcome,
            DeliveryOutcome::kUnreachable);
}

// Every channel at once, through the alerter: each event and its recovery
// once, nothing more within the period; quiet hours hold mail and webhook.
TEST(AlerterTest, EachChangeOnceOnEveryChannel) {
  SKIP_WITHOUT_SERVERS();
  // Quiet hours are times of the local day. Fixing the zone makes kNoon 12:00 on any machine that
  // runs the test.
  platform::testing::ScopedTimeZone utc("UTC");
  MailServer mail;
  ASSERT_TRUE(mail.Start());
  WebhookReceiver hook;
  ASSERT_TRUE(hook.Start("s3cret"));
  MqttBroker broker;
  ASSERT_TRUE(broker.Start());
  MqttSubscriber events;
  ASSERT_TRUE(events.Start(broker.port, "r/events"));

  AlertsConfig config;
  config.hostName = "test-host";
  config.repeatMinutes = 30;
  config.unreachableMinutes = 0;  // the limits have tests of their own
  config.quiet = {22 * 60, 7 * 60};
  config.mail.server = "127.0.0.1:" + std::to_string(mail.port);
  config.mail.security = MailSecurity::kNone;
  config.mail.from = "recolta@example.com";
  config.mail.to = {"ops@example.com"};
  config.webhook = {"http://127.0.0.1:" + std::to_string(hook.port), "s3cret"};
  config.mqtt.server = "127.0.0.1:" + std::to_string(broker.port);
  config.mqtt.prefix = "r";
  // The test's own clock: hours pass by adding to it, without waiting. It is atomic because the
  // alerter reads it through a callback that may run on another thread.
  std::atomic<std::int64_t> now{kNoon};
  std::vector<std::string> failures;
  {
    // The inner block destroys the alerter before failures is read below, so its callback can no
    // longer add to the vector by then.
    Alerter alerter(
        config, ChannelsOf(config),
        [&](bool failed, const std::string& text) {
          if (failed) failures.push_back(text);
        },
        [&] { return now.load(); }, AlerterTiming{std::chrono::milliseconds(5)});
    const AlertEvent down{AlertKind::kUnreachable, "Gate", "no answer for 16 minutes", true};
    const AlertEvent back{AlertKind::kUnreachable, "Gate", "recorder back", false};
    // Three reports of one problem must give one alert, 1.eml.
    for (int i = 0; i < 3; ++i) alerter.Report(down);
    alerter.Flush();
    // 40 minutes is past the repeat time of 30, so the recovery goes out at once as 2.eml; its
    // second report adds nothing.
    now += 40 * kMinute;
    alerter.Report(back);
    alerter.Report(back);
    alerter.Flush();
    // Minute 41 is more than 30 after the first alert but only one after the recovery. That the
    // problem is held shows that the recovery started a new period.
    now += kMinute;
    alerter.Report(down);  // again within the period: waits for its end
    alerter.Flush();
    EXPECT_EQ(WaitForFiles(mail.folder.Path(), ".eml", 3, 200).size(), 2u);
    // 41 + 29 = 70, exactly 30 minutes after the recovery at 40, so the held problem goes out as
    // 3.eml.
    now += 29 * kMinute;
    alerter.Flush();

    // At night the mail and the webhook wait; MQTT does not.
    now = kNoon + 11 * kHour;  // 23:00
    alerter.Report({AlertKind::kDiskFull, "", "no drive has room: the backup stopped", true});
    alerter.Flush();
    // Still three mails: the disk alert is held for the night.
    EXPECT_EQ(WaitForFiles(mail.folder.Path(), ".eml", 4, 300).size(), 3u);
    // 19 hours and a minute after noon is 07:01, just past the end of the quiet hours, so this
    // Flush sends what was held as 4.eml.
    now = kNoon + 19 * kHour + kMinute;  // 07:01
    alerter.Flush();
  }
  // failures.front() is evaluated only when the check fails, and then the vector is not empty.
  EXPECT_TRUE(failures.empty()) << failures.front();

  const auto mails = WaitForFiles(mail.folder.Path(), ".eml", 4);
  // Has to be fatal: at() below would throw for a mail that is not there.
  ASSERT_EQ(mails.size(), 4u);
  EXPECT_NE(mails.at("1.eml").find("Problem: recorder unreachable, Gate"), std::string::npos);
  EXPECT_NE(mails.at("2.eml").find("Recovered: recorder unreachable, Gate"), std::string::npos);
  // The problem that came back inside the period, told when the period ended.
  EXPECT_NE(mails.at("3.eml").find("Problem: recorder unreachable, Gate"), std::string::npos);
  EXPECT_NE(mails.at("4.eml").find("1 changes during quiet hours"), std::string::npos);
  EXPECT_NE(mails.at("4.eml").find("no drive has room"), std::string::npos);
  // As many posts as mails, since the quiet hours hold both alike. None may be filed as .bad,
  // which would mean a signature that did not match.
  EXPECT_EQ(WaitForFiles(hook.folder.Path(), ".json", 4).size(), 4u);
  EXPECT_EQ(WaitForFiles(hook.folder.Path(), ".bad", 1, 100).size(), 0u);
  // Problem, recovery, problem again and the full disk. The last one comes as an event of its own,
  // not as part of a summary, because MQTT does not wait for the morning.
  const auto published = events.WaitFor(4);
  ASSERT_EQ(published.size(), 4u);
  EXPECT_NE(published[3].payload.find("disk-full"), std::string::npos);
  // Asks for a fifth event to leave time for a stray one; four must remain.
  EXPECT_EQ(events.WaitFor(5, 200).size(), 4u);
}

}  // namespace
}  // namespace alerts
