/*
 * Reads the alerts' INI file into an AlertsConfig, writes it back, and checks whether a channel's
 * settings can be used. Loading first refuses unknown sections and keys, then parses the values
 * over the defaults already in the struct, and unseals the secrets last; the first error ends it
 * with a message that begins with the file's path. Saving builds the whole text anew from the
 * struct, so notes added to the file by hand do not survive it. The channel checks stand apart:
 * neither loading nor saving calls them, so a caller has to ask.
 */
#include "alerts/alerts_config.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <map>

#include "platform/data_protection.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/private_file.h"
#include "platform/program_folder.h"
#include "platform/text.h"

namespace alerts {

namespace {

std::string Text(std::string_view text) {
  return std::string(platform::Trim(text));
}

// Two lowercase digits per byte, high half first: the byte 63 becomes "3f". Sealed bytes can hold
// any value, line breaks included, which a line of an INI file could not carry.
std::string ToHex(const platform::Bytes& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t b : bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

// Takes both letter cases. An odd length or a character that is no hex digit gives nullopt; an
// empty text gives an empty list, not nullopt.
std::optional<platform::Bytes> FromHex(const std::string& hex) {
  if (hex.size() % 2) return std::nullopt;
  platform::Bytes bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int value = 0;
    for (std::size_t j = i; j < i + 2; ++j) {
      // The cast matters: a plain char above 127 may be negative, and tolower is undefined for
      // such a value.
      const int c = std::tolower(static_cast<unsigned char>(hex[j]));
      if (!std::isxdigit(c)) return std::nullopt;
      // "3f" runs as 3, then 3 * 16 + 15 = 63.
      value = value * 16 + (std::isdigit(c) ? c - '0' : c - 'a' + 10);
    }
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  return bytes;
}

// An empty secret stays empty, so the file shows a bare "Password=" that Unseal reads as no
// secret. An empty result for a secret that is not empty means the sealing failed, which
// SaveAlertsConfig tests for.
std::string Seal(const std::string& secret) {
  if (secret.empty()) return {};
  return ToHex(platform::ProtectData(platform::Bytes(secret.begin(), secret.end())));
}

// True also when nothing is stored; *secret is then empty. On false *secret is empty too, and
// *error names the key and the reason but never the stored text.
bool Unseal(const std::string& stored, const std::string& key, std::string* secret,
            std::string* error) {
  secret->clear();
  if (stored.empty()) return true;
  const auto bytes = FromHex(stored);
  platform::Bytes plain;
  // Text that is not hexadecimal counts as not protected, so a password typed into the file by
  // hand gets the hint to use recolta-ctl.
  const platform::UnprotectResult result =
      bytes ? platform::UnprotectData(*bytes, &plain) : platform::UnprotectResult::NotProtected;
  if (result == platform::UnprotectResult::Ok) {
    secret->assign(plain.begin(), plain.end());
    return true;
  }
  if (result == platform::UnprotectResult::KeyRefused)
    *error = key + " cannot be read: " + platform::KeyFileProblem();
  else if (result == platform::UnprotectResult::NotProtected)
    *error = key + " is not a sealed secret: set it with recolta-ctl alerts set";
  else
    *error = key + " cannot be read back (sealed with another key, or altered)";
  return false;
}

// Digits only, so signs and blanks are refused. The limit of six digits keeps the value at 999999
// or below, where stoi can neither overflow nor throw.
std::optional<int> Count(const std::string& text) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoi(text);
}

const char* SecurityName(MailSecurity security) {
  switch (security) {
    case MailSecurity::kStartTls:
      return "starttls";
    case MailSecurity::kTls:
      return "tls";
    case MailSecurity::kNone:
      return "none";
  }
  // Reached only with a value outside the enum; it falls back to the default of MailConfig.
  return "starttls";
}

// Each section's known keys; anything else is named, so a misspelling shows.
const std::map<std::string, std::vector<std::string>>& KnownKeys() {
  // Section names must be in lower case here, because UnknownKey lowers the name before it looks
  // it up; the keys are lowered on both sides. A key that SaveAlertsConfig writes but this table
  // lacks would make the saved file fail to load.
  static const std::map<std::string, std::vector<std::string>> keys = {
      {"alerts",
       {"QuietHours", "SummaryAt", "RepeatMinutes", "UnreachableMinutes", "BehindDays",
        "OffsiteFailingMinutes", "HostName"}},
      {"mail", {"Server", "Security", "User", "Password", "From", "To", "CaFile"}},
      {"webhook", {"Url", "Secret"}},
      {"mqtt", {"Server", "User", "Password", "Prefix", "Tls", "CaFile"}},
  };
  return keys;
}

// Gives the message for the first unknown name, or nullopt when all are known. Letter case does
// not matter: "quiethours" is accepted, "QuietHour" is not.
std::optional<std::string> UnknownKey(const platform::IniDocument& doc) {
  for (const auto& section : doc.Sections()) {
    const auto known = KnownKeys().find(platform::Lower(section.name));
    if (known == KnownKeys().end())
      return "unknown section [" + section.name + "] on line " + std::to_string(section.line);
    for (const auto& entry : section.entries) {
      bool found = false;
      for (const std::string& key : known->second)
        found = found || platform::Lower(key) == platform::Lower(entry.key);
      if (!found) return "unknown key " + entry.key + " in [" + section.name + "]";
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> SplitAddresses(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  // The <= allows one last pass with start at the end of the text. "a@x," takes "a@x", then an
  // empty item that is dropped, and start moves past the end.
  while (start <= text.size()) {
    auto end = text.find_first_of(",;", start);
    if (end == std::string::npos) end = text.size();
    const std::string item = Text(text.substr(start, end - start));
    if (!item.empty()) items.push_back(item);
    start = end + 1;
  }
  return items;
}

// The start belongs to the quiet hours, the end does not. 22:00-07:00 is 1320 to 420: minute 1380
// holds by the first half of the last line, 419 by the second, and 420 by neither.
bool QuietHours::Holds(int minuteOfDay) const {
  // Equal ends mean no quiet hours. Without this check they would reach the last line, which is
  // then true for every minute.
  if (!Any()) return false;
  if (from < to) return minuteOfDay >= from && minuteOfDay < to;
  return minuteOfDay >= from || minuteOfDay < to;
}

std::optional<int> ParseMinuteOfDay(const std::string& text) {
  int hour = 0, minute = 0;
  char rest = 0;
  const std::string t = Text(text);
  // Checked before sscanf, because %d would also take signs and leading blanks.
  if (t.empty() || t.find_first_not_of("0123456789:") != std::string::npos) return std::nullopt;
  // The %c catches whatever follows the minutes: "8:30:1" gives n = 3 and is refused. "8" gives n
  // = 1 and means 8:00, or 480; "8:" gives n = 1 as well, but its colon rules it out.
  const int n = std::sscanf(t.c_str(), "%d:%d%c", &hour, &minute, &rest);
  if (n == 1 && t.find(':') == std::string::npos)
    minute = 0;
  else if (n != 2)
    return std::nullopt;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return std::nullopt;
  return hour * 60 + minute;
}

// 510 gives "08:30". The hour wraps, so 1440 gives "00:00".
std::string FormatMinuteOfDay(int minute) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", (minute / 60) % 24, minute % 60);
  return text;
}

// Splits at the first dash: "22-7" gives 1320 and 420. A further dash stays in the right half,
// where ParseMinuteOfDay refuses it.
std::optional<QuietHours> ParseQuietHours(const std::string& text) {
  const auto dash = text.find('-');
  if (dash == std::string::npos) return std::nullopt;
  const auto from = ParseMinuteOfDay(text.substr(0, dash));
  const auto to = ParseMinuteOfDay(text.substr(dash + 1));
  if (!from || !to) return std::nullopt;
  return QuietHours{*from, *to};
}

// No quiet hours give an empty text, which LoadAlertsConfig takes as a key that is not set.
std::string FormatQuietHours(const QuietHours& quiet) {
  if (!quiet.Any()) return {};
  return FormatMinuteOfDay(quiet.from) + "-" + FormatMinuteOfDay(quiet.to);
}

std::string AlertsConfig::HostName() const {
  if (!hostName.empty()) return hostName;
  char name[256] = {};
  // The zeroed array and the size one short keep the name terminated even if it is cut off. An
  // alert needs some name, so a failure or an empty name gives "host".
  if (gethostname(name, sizeof(name) - 1) != 0 || name[0] == '\0') return "host";
  return name;
}

// Without a prefix of its own the topic root follows HostName(), so a changed host name moves the
// topics too.
std::string AlertsConfig::MqttPrefix() const {
  return mqtt.prefix.empty() ? "recolta/" + HostName() : mqtt.prefix;
}

std::string AlertsFilePath() {
  return platform::MapPath(platform::AlertsIniPath());
}

// Takes "host", "host:port" and "[address]:port". On false *host is untouched, but *port has
// already been written.
bool SplitServer(const std::string& server, int fallback, std::string* host, int* port) {
  *port = fallback;
  std::string h = server;
  std::string portText;
  if (!server.empty() && server.front() == '[') {
    const auto close = server.find(']');
    if (close == std::string::npos) return false;
    // For "[::1]:2525" the bracket closes at index 4, so the host is "::1" and the port text
    // "2525".
    h = server.substr(1, close - 1);
    if (close + 1 < server.size()) {
      if (server[close + 1] != ':') return false;
      portText = server.substr(close + 2);
    }
  } else if (const auto colon = server.find(':');
             colon != std::string::npos && server.find(':', colon + 1) == std::string::npos) {
    // Only a text with exactly one colon is split. A bare IPv6 address such as ::1 has more and
    // stays whole, with the fallback port.
    h = server.substr(0, colon);
    portText = server.substr(colon + 1);
  }
  // The second half catches "host:", where a colon was cut off but no port follows; Count then
  // refuses the empty text instead of the fallback being used silently. A host that differs from
  // server also means server is not empty, which back() needs.
  if (!portText.empty() || (h != server && server.back() == ':')) {
    const auto value = Count(portText);
    if (!value || *value < 1 || *value > 65535) return false;
    *port = *value;
  }
  // Also ends ":587", whose host part is empty, and an empty server.
  if (h.empty() || h.find_first_of(" /@\t\r\n") != std::string::npos) return false;
  *host = h;
  return true;
}

// Compares text and resolves no name. It expects the host as SplitServer returns it, without port
// or brackets.
bool IsLoopbackHost(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// Returns the first problem found. An empty server is a problem here as well, so ask On() first to
// tell a channel that is off from a broken one. The port only has to be valid; its value is not
// used.
std::string MailProblem(const MailConfig& mail) {
  std::string host;
  int port = 0;
  if (!SplitServer(mail.server, 25, &host, &port)) return "the mail server is host or host:port";
  if (mail.from.empty()) return "the mail needs a sender (From)";
  if (mail.to.empty()) return "the mail needs at least one recipient (To)";
  for (const std::string& address : mail.to) {
    // In SMTP an address stands between angle brackets within one line, so brackets and line
    // breaks cannot be part of it. A comma, semicolon or blank points to several addresses that
    // were not split.
    if (address.find('@') == std::string::npos ||
        address.find_first_of("<>\r\n ,;") != std::string::npos)
      return "not a mail address: " + address;
  }
  if (mail.from.find('@') == std::string::npos ||
      mail.from.find_first_of("<>\r\n ,;") != std::string::npos)
    return "not a mail address: " + mail.from;
  // On loopback the password does not cross the network, so a plain login is allowed there.
  if (mail.security == MailSecurity::kNone && !mail.user.empty() && !IsLoopbackHost(host))
    return "a login without starttls or tls would send the password in the clear";
  return {};
}

// Looks at the scheme only, in lower case; the rest of the address is not checked.
std::string WebhookProblem(const WebhookConfig& webhook) {
  if (webhook.url.rfind("http://", 0) != 0 && webhook.url.rfind("https://", 0) != 0)
    return "the webhook address must start with http:// or https://";
  if (webhook.secret.empty()) return "the webhook needs a shared secret to sign with";
  return {};
}

std::string MqttProblem(const MqttConfig& mqtt) {
  std::string host;
  int port = 0;
  if (!SplitServer(mqtt.server, 1883, &host, &port)) return "the MQTT broker is host or host:port";
  // In MQTT + and # are wildcards for subscribers and may not stand in a topic that is published
  // to.
  if (!mqtt.prefix.empty() && mqtt.prefix.find_first_of("+#") != std::string::npos)
    return "the MQTT prefix must not hold + or #";
  if (!mqtt.tls && !mqtt.user.empty() && !IsLoopbackHost(host))
    return "a login without Tls=yes would send the password in the clear";
  return {};
}

std::optional<AlertsConfig> LoadAlertsConfig(const std::string& hostPath, std::string* error) {
  AlertsConfig config;
  bool missing = false;
  std::string loadError;
  const auto doc = platform::LoadIniFile(hostPath, &loadError, &missing);
  if (!doc) {
    // Returns before *error is touched: no file is a valid state, with each channel off. Other
    // load failures are errors.
    if (missing) return config;
    *error = hostPath + ": " + loadError;
    return std::nullopt;
  }
  // Names are checked before values, or a misspelled key would quietly leave its default in force.
  if (const auto unknown = UnknownKey(*doc)) {
    *error = hostPath + ": " + *unknown;
    return std::nullopt;
  }
  // A missing key and an empty value look the same to the code below: both give an empty text,
  // which leaves the default in place.
  auto value = [&](const char* section, const char* key) {
    const std::string* v = doc->FindValue(section, key);
    return v ? *v : std::string();
  };
  auto fail = [&](const std::string& what) {
    *error = hostPath + ": " + what;
    return std::nullopt;
  };
  if (const std::string q = value("Alerts", "QuietHours"); !q.empty()) {
    const auto quiet = ParseQuietHours(q);
    if (!quiet) return fail("QuietHours is HH:MM-HH:MM, not " + q);
    config.quiet = *quiet;
  }
  if (const std::string s = value("Alerts", "SummaryAt"); !s.empty()) {
    // A failed parse stores nullopt, which would mean no summary, so it is told apart here while
    // the text is known not to be empty.
    config.summaryAt = ParseMinuteOfDay(s);
    if (!config.summaryAt) return fail("SummaryAt is HH:MM, not " + s);
  }
  // Pairs each key with a pointer to its field in config, so a new count needs one row here
  // besides its entries in KnownKeys and SaveAlertsConfig. Zero is accepted.
  const std::pair<const char*, int*> counts[] = {
      {"RepeatMinutes", &config.repeatMinutes},
      {"UnreachableMinutes", &config.unreachableMinutes},
      {"BehindDays", &config.behindDays},
      {"OffsiteFailingMinutes", &config.offsiteFailingMinutes}};
  for (const auto& [key, field] : counts) {
    const std::string text = value("Alerts", key);
    if (text.empty()) continue;
    const auto n = Count(text);
    if (!n) return fail(std::string(key) + " is a whole number, not " + text);
    *field = *n;
  }
  config.hostName = value("Alerts", "HostName");

  config.mail.server = value("Mail", "Server");
  // Lowered first, so "TLS" works too; the error message shows the lowered text.
  if (const std::string s = platform::Lower(value("Mail", "Security")); !s.empty()) {
    if (s == "starttls")
      config.mail.security = MailSecurity::kStartTls;
    else if (s == "tls")
      config.mail.security = MailSecurity::kTls;
    else if (s == "none")
      config.mail.security = MailSecurity::kNone;
    else
      return fail("Security is starttls, tls or none, not " + s);
  }
  config.mail.user = value("Mail", "User");
  config.mail.from = value("Mail", "From");
  config.mail.to = SplitAddresses(value("Mail", "To"));
  config.mail.caFile = value("Mail", "CaFile");
  config.webhook.url = value("Webhook", "Url");
  config.mqtt.server = value("Mqtt", "Server");
  config.mqtt.user = value("Mqtt", "User");
  config.mqtt.prefix = value("Mqtt", "Prefix");
  if (const std::string t = platform::Lower(value("Mqtt", "Tls")); !t.empty()) {
    if (t != "yes" && t != "no") return fail("Tls is yes or no, not " + t);
    config.mqtt.tls = t == "yes";
  }
  config.mqtt.caFile = value("Mqtt", "CaFile");
  // Each secret goes through Unseal, which fills the field in place. Section and key form the
  // label in the message, such as "[Mail] Password", and the first secret that fails ends the
  // load.
  const std::pair<std::pair<const char*, const char*>, std::string*> secrets[] = {
      {{"Mail", "Password"}, &config.mail.password},
      {{"Webhook", "Secret"}, &config.webhook.secret},
      {{"Mqtt", "Password"}, &config.mqtt.password}};
  for (const auto& [where, field] : secrets) {
    std::string why;
    if (!Unseal(value(where.first, where.second),
                std::string("[") + where.first + "] " + where.second, field, &why))
      return fail(why);
  }
  return config;
}

// The text is complete in memory, and the sealing has been checked, before a file is opened. A
// false return leaves the old file as it was.
bool SaveAlertsConfig(const std::string& hostPath, const AlertsConfig& config, std::string* error) {
  std::string text =
      "; Alerts of the backup engine: see recolta-ctl alerts --help. The secrets are\n"
      "; sealed for the user that runs the engine: set them with recolta-ctl.\n"
      "[Alerts]\n";
  text += "QuietHours=" + FormatQuietHours(config.quiet) + "\n";
  text += "SummaryAt=" + (config.summaryAt ? FormatMinuteOfDay(*config.summaryAt) : "") + "\n";
  text += "RepeatMinutes=" + std::to_string(config.repeatMinutes) + "\n";
  text += "UnreachableMinutes=" + std::to_string(config.unreachableMinutes) + "\n";
  text += "BehindDays=" + std::to_string(config.behindDays) + "\n";
  text += "OffsiteFailingMinutes=" + std::to_string(config.offsiteFailingMinutes) + "\n";
  text += "HostName=" + config.hostName + "\n\n[Mail]\n";
  text += "Server=" + config.mail.server + "\n";
  text += std::string("Security=") + SecurityName(config.mail.security) + "\n";
  text += "User=" + config.mail.user + "\n";
  text += "Password=" + Seal(config.mail.password) + "\n";
  text += "From=" + config.mail.from + "\n";
  std::string to;
  // Joins as "a@x, b@y", which SplitAddresses takes apart again.
  for (const std::string& address : config.mail.to) to += (to.empty() ? "" : ", ") + address;
  text += "To=" + to + "\n";
  text += "CaFile=" + config.mail.caFile + "\n\n[Webhook]\n";
  text += "Url=" + config.webhook.url + "\n";
  text += "Secret=" + Seal(config.webhook.secret) + "\n\n[Mqtt]\n";
  text += "Server=" + config.mqtt.server + "\n";
  text += "User=" + config.mqtt.user + "\n";
  text += "Password=" + Seal(config.mqtt.password) + "\n";
  text += "Prefix=" + config.mqtt.prefix + "\n";
  text += std::string("Tls=") + (config.mqtt.tls ? "yes" : "no") + "\n";
  text += "CaFile=" + config.mqtt.caFile + "\n";
  // A secret that could not be sealed must not be dropped without a word.
  if ((!config.mail.password.empty() && Seal(config.mail.password).empty()) ||
      (!config.webhook.secret.empty() && Seal(config.webhook.secret).empty()) ||
      (!config.mqtt.password.empty() && Seal(config.mqtt.password).empty())) {
    *error = "no data protection key to seal the secrets with: " + platform::KeyFileProblem();
    return false;
  }
  // Written beside the target so that the rename stays within one file system, where it replaces
  // the old file in one step: a reader sees the old text or the new one, never half.
  const std::string temporary = hostPath + ".new";
  const int fd = platform::OpenPrivateFile(temporary, true);
  if (fd < 0) {
    *error = "cannot write " + temporary;
    return false;
  }
  std::size_t written = 0;
  while (written < text.size()) {
    // write may take fewer bytes than asked, so each pass goes on from where the last one stopped.
    // An early end shows in the length check below.
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the final name
  // on an incomplete file.
  const bool ok = written == text.size() && fsync(fd) == 0;
  close(fd);
  if (!ok || std::rename(temporary.c_str(), hostPath.c_str()) != 0) {
    unlink(temporary.c_str());
    *error = "cannot write " + hostPath;
    return false;
  }
  return true;
}

}  // namespace alerts
