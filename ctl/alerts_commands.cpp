#include "ctl/alerts_commands.h"

#include <ctime>
#include <functional>
#include <map>
#include <stdexcept>

#include "alerts/alerter.h"
#include "alerts/alerts_config.h"
#include "ctl/secret_input.h"
#include "platform/printable_text.h"

namespace ctl {

namespace {

using alerts::AlertsConfig;

AlertsConfig Load() {
  std::string error;
  auto config = alerts::LoadAlertsConfig(alerts::AlertsFilePath(), &error);
  if (!config) throw std::runtime_error(error);
  return *config;
}

int Number(const std::string& option, const std::string& value) {
  if (value.empty() || value.size() > 6 ||
      value.find_first_not_of("0123456789") != std::string::npos)
    throw std::invalid_argument(option + " is a whole number");
  return std::stoi(value);
}

int Set(const std::vector<std::string>& args, std::istream& in, std::ostream& out) {
  AlertsConfig config = Load();
  const std::map<std::string, std::string*> texts = {
      {"--host-name", &config.hostName},      {"--mail-server", &config.mail.server},
      {"--mail-user", &config.mail.user},     {"--mail-from", &config.mail.from},
      {"--mail-ca", &config.mail.caFile},     {"--webhook-url", &config.webhook.url},
      {"--mqtt-server", &config.mqtt.server}, {"--mqtt-user", &config.mqtt.user},
      {"--mqtt-prefix", &config.mqtt.prefix}, {"--mqtt-ca", &config.mqtt.caFile}};
  const std::map<std::string, std::string*> secrets = {
      {"--mail-password-file", &config.mail.password},
      {"--webhook-secret-file", &config.webhook.secret},
      {"--mqtt-password-file", &config.mqtt.password}};
  const std::map<std::string, int*> numbers = {
      {"--repeat-minutes", &config.repeatMinutes},
      {"--unreachable-minutes", &config.unreachableMinutes},
      {"--behind-days", &config.behindDays},
      {"--offsite-minutes", &config.offsiteFailingMinutes}};
  const std::map<std::string, std::function<void()>> switches = {
      {"--mail-off", [&] { config.mail = {}; }},
      {"--webhook-off", [&] { config.webhook = {}; }},
      {"--mqtt-off", [&] { config.mqtt = {}; }}};
  if (args.size() < 2) throw std::invalid_argument("alerts set needs at least one option");
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (const auto it = switches.find(option); it != switches.end()) {
      it->second();
      continue;
    }
    if (i + 1 >= args.size()) throw std::invalid_argument(option + " needs a value");
    const std::string& value = args[++i];
    if (const auto it = texts.find(option); it != texts.end()) {
      *it->second = value;
    } else if (const auto s = secrets.find(option); s != secrets.end()) {
      *s->second = ReadSecret(value, in);
    } else if (const auto n = numbers.find(option); n != numbers.end()) {
      *n->second = Number(option, value);
    } else if (option == "--mail-to") {
      config.mail.to = alerts::SplitAddresses(value);
    } else if (option == "--mail-security") {
      if (value == "starttls")
        config.mail.security = alerts::MailSecurity::kStartTls;
      else if (value == "tls")
        config.mail.security = alerts::MailSecurity::kTls;
      else if (value == "none")
        config.mail.security = alerts::MailSecurity::kNone;
      else
        throw std::invalid_argument("--mail-security is starttls, tls or none");
    } else if (option == "--mqtt-tls") {
      if (value != "yes" && value != "no") throw std::invalid_argument("--mqtt-tls is yes or no");
      config.mqtt.tls = value == "yes";
    } else if (option == "--quiet") {
      const auto quiet = alerts::ParseQuietHours(value);
      if (value != "off" && !quiet) throw std::invalid_argument("--quiet is HH:MM-HH:MM or off");
      config.quiet = quiet.value_or(alerts::QuietHours{});
    } else if (option == "--summary") {
      config.summaryAt = alerts::ParseMinuteOfDay(value);
      if (value != "off" && !config.summaryAt)
        throw std::invalid_argument("--summary is HH:MM or off");
    } else {
      throw std::invalid_argument("unknown option " + option);
    }
  }
  const std::pair<const char*, std::string> problems[] = {
      {"mail", config.mail.On() ? alerts::MailProblem(config.mail) : ""},
      {"webhook", config.webhook.On() ? alerts::WebhookProblem(config.webhook) : ""},
      {"mqtt", config.mqtt.On() ? alerts::MqttProblem(config.mqtt) : ""}};
  for (const auto& [channel, problem] : problems) {
    if (!problem.empty())
      throw std::runtime_error(std::string(channel) + ": " + problem + "; nothing saved");
  }
  std::string error;
  if (!alerts::SaveAlertsConfig(alerts::AlertsFilePath(), config, &error))
    throw std::runtime_error(error);
  out << "alerts saved in " << alerts::AlertsFilePath()
      << " (the engine takes them at its next start; try them with recolta-ctl alerts test)\n";
  return 0;
}

// A login written into an address is a secret too.
std::string WithoutLogin(const std::string& url) {
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const auto hostEnd = url.find('/', scheme + 3);
  const auto at = url.rfind('@', hostEnd == std::string::npos ? std::string::npos : hostEnd);
  if (at == std::string::npos || at < scheme) return url;
  return url.substr(0, scheme + 3) + "(login)@" + url.substr(at + 1);
}

std::string SecretState(const std::string& secret) {
  return secret.empty() ? "none" : "set (sealed)";
}

int Show(std::ostream& out) {
  const AlertsConfig c = Load();
  auto p = [](const std::string& text) { return platform::PrintableText(text); };
  out << "file: " << alerts::AlertsFilePath() << "\n"
      << "host name: " << p(c.HostName()) << "\n"
      << "quiet hours: " << (c.quiet.Any() ? alerts::FormatQuietHours(c.quiet) : "none") << "\n"
      << "daily summary: " << (c.summaryAt ? alerts::FormatMinuteOfDay(*c.summaryAt) : "none")
      << "\n"
      << "at most one alert per condition every " << c.repeatMinutes << " minutes\n"
      << "news after: a recorder silent " << c.unreachableMinutes << " minutes, a backup "
      << c.behindDays << " days behind, the offsite copy failing " << c.offsiteFailingMinutes
      << " minutes\n";
  if (c.mail.On()) {
    std::string to;
    for (const auto& a : c.mail.to) to += (to.empty() ? "" : ", ") + a;
    const char* security = c.mail.security == alerts::MailSecurity::kTls        ? "tls"
                           : c.mail.security == alerts::MailSecurity::kStartTls ? "starttls"
                                                                                : "none";
    out << "mail: " << p(c.mail.server) << " " << security << ", user "
        << (c.mail.user.empty() ? "none" : p(c.mail.user)) << ", password "
        << SecretState(c.mail.password) << ", from " << p(c.mail.from) << " to " << p(to) << "\n";
  } else {
    out << "mail: off\n";
  }
  if (c.webhook.On())
    out << "webhook: " << p(WithoutLogin(c.webhook.url)) << ", secret "
        << SecretState(c.webhook.secret) << "\n";
  else
    out << "webhook: off\n";
  if (c.mqtt.On())
    out << "mqtt: " << p(c.mqtt.server) << (c.mqtt.tls ? " tls" : "") << ", user "
        << (c.mqtt.user.empty() ? "none" : p(c.mqtt.user)) << ", password "
        << SecretState(c.mqtt.password) << ", topics under " << p(c.MqttPrefix()) << "/\n";
  else
    out << "mqtt: off\n";
  return 0;
}

int Test(std::ostream& out) {
  const AlertsConfig config = Load();
  // One try each: the operator waits for the answer.
  alerts::ChannelTimings once;
  once.webhook.tries = 1;
  const auto channels = alerts::ChannelsOf(config, once);
  if (channels.empty())
    throw std::runtime_error("no channel is set up: see recolta-ctl alerts set");
  int failed = 0;
  for (const auto& [name, result] :
       alerts::SendTest(config, channels, static_cast<std::int64_t>(std::time(nullptr)))) {
    out << name << ": " << (result.Ok() ? "works" : "failed, " + result.Describe()) << "\n";
    if (!result.Ok()) ++failed;
  }
  return failed == 0 ? 0 : 1;
}

}  // namespace

int RunAlerts(const std::vector<std::string>& args, std::istream& in, std::ostream& out) {
  if (args.empty()) throw std::invalid_argument("alerts needs show, set or test");
  if (args[0] == "set") return Set(args, in, out);
  if (args[0] == "show" && args.size() == 1) return Show(out);
  if (args[0] == "test" && args.size() == 1) return Test(out);
  throw std::invalid_argument("unknown alerts command");
}

}  // namespace ctl
