// recolta-ctl alerts against real receivers on loopback.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "alerts/testing/loopback_servers.h"
#include "ctl/ctl_commands.h"
#include "platform/data_protection.h"
#include "platform/program_folder.h"
#include "platform/testing/test_folder.h"

namespace ctl {
namespace {

class CtlAlertsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.Path().empty());
    platform::SetKeyFileForTests(folder_.Sub("key/protection.key"));
    folder_.Write("hook.secret", "hook-secret-77\n");
  }
  void TearDown() override {
    platform::SetProgramFolderForTests("");
    platform::SetKeyFileForTests("");
  }

  int Run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    args.insert(args.begin(), {"--folder", folder_.Path(), "alerts"});
    return RunCtl(args, out_, err_);
  }

  platform::testing::TestFolder folder_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(CtlAlertsTest, SetKeepsSecretsOutOfSightAndRefusesWhatCannotWork) {
  const struct {
    std::vector<std::string> args;
    int exit;
    const char* says;
  } refused[] = {
      {{"set", "--webhook-url", "https://hooks.example.com/r"}, 1, "needs a shared secret"},
      {{"set", "--mail-server", "mail.example.com", "--mail-from", "r@example.com", "--mail-to",
        "ops@example.com", "--mail-security", "none", "--mail-user", "ops"},
       1,
       "in the clear"},
      {{"set", "--quiet", "night"}, 2, "--quiet is HH:MM-HH:MM or off"},
      {{"set", "--mail-sever", "x"}, 2, "unknown option --mail-sever"},
      {{"set", "--webhook-secret-file", "/nonexistent/secret"}, 1, "cannot read"},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(Run(r.args), r.exit) << r.args[1];
    EXPECT_NE(err_.str().find(r.says), std::string::npos) << err_.str();
    EXPECT_TRUE(folder_.Read("Alerts.ini").empty()) << "saved after " << r.args[1];
  }

  ASSERT_EQ(Run({"set", "--webhook-url", "https://hooks.example.com/r", "--webhook-secret-file",
                 folder_.Sub("hook.secret"), "--quiet", "22:00-06:30", "--summary", "08:00"}),
            0)
      << err_.str();
  ASSERT_EQ(Run({"show"}), 0) << err_.str();
  EXPECT_NE(out_.str().find("webhook: https://hooks.example.com/r, secret set (sealed)"),
            std::string::npos)
      << out_.str();
  EXPECT_NE(out_.str().find("quiet hours: 22:00-06:30"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("mail: off"), std::string::npos) << out_.str();
  EXPECT_EQ(out_.str().find("hook-secret-77"), std::string::npos);
  EXPECT_EQ(folder_.Read("Alerts.ini").find("hook-secret-77"), std::string::npos);
  ASSERT_EQ(Run({"set", "--webhook-url", "https://hook:pa55@hooks.example.com/r"}), 0);
  ASSERT_EQ(Run({"show"}), 0);
  EXPECT_NE(out_.str().find("webhook: https://(login)@hooks.example.com/r"), std::string::npos)
      << out_.str();
  EXPECT_EQ(out_.str().find("pa55"), std::string::npos) << out_.str();
  ASSERT_EQ(Run({"set", "--webhook-url", "https://hooks.example.com/r"}), 0);
  // A later change keeps what it does not name.
  ASSERT_EQ(Run({"set", "--summary", "off"}), 0) << err_.str();
  ASSERT_EQ(Run({"show"}), 0);
  EXPECT_NE(out_.str().find("daily summary: none"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("secret set (sealed)"), std::string::npos) << out_.str();
}

TEST_F(CtlAlertsTest, TestSaysWhichChannelWorked) {
  if (const std::string missing = alerts::testing::MissingServers(); !missing.empty())
    GTEST_SKIP() << "not installed:" << missing;
  EXPECT_EQ(Run({"test"}), 1);
  EXPECT_NE(err_.str().find("no channel is set up"), std::string::npos) << err_.str();

  alerts::testing::WebhookReceiver hook;
  ASSERT_TRUE(hook.Start("hook-secret-77"));
  alerts::testing::MqttBroker broker;
  ASSERT_TRUE(broker.Start());
  ASSERT_EQ(Run({"set", "--webhook-url", "http://127.0.0.1:" + std::to_string(hook.port),
                 "--webhook-secret-file", folder_.Sub("hook.secret"), "--mqtt-server",
                 "127.0.0.1:" + std::to_string(broker.port), "--mail-server",
                 "127.0.0.1:" + std::to_string(alerts::testing::FreePort()), "--mail-security",
                 "none", "--mail-from", "r@example.com", "--mail-to", "ops@example.com"}),
            0)
      << err_.str();
  EXPECT_EQ(Run({"test"}), 1);
  EXPECT_NE(out_.str().find("mail: failed, cannot reach the server"), std::string::npos)
      << out_.str();
  EXPECT_NE(out_.str().find("webhook: works"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("mqtt: works"), std::string::npos) << out_.str();
  const auto posts = alerts::testing::WaitForFiles(hook.folder.Path(), ".json", 1);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_NE(posts.begin()->second.find("\"type\":\"test\""), std::string::npos);

  ASSERT_EQ(Run({"set", "--mail-off"}), 0);
  EXPECT_EQ(Run({"test"}), 0) << out_.str();
}

}  // namespace
}  // namespace ctl
