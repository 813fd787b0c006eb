// The alerts' configuration: Alerts.ini in the data folder. Every key is
// optional; a channel without its server is off.
//
//   [Alerts]
//   QuietHours=22:00-07:00   ; mail and webhook hold their news meanwhile
//   SummaryAt=08:00          ; a daily summary by mail and webhook; empty: none
//   RepeatMinutes=30         ; at most one alert per condition in this time
//   UnreachableMinutes=15    ; a recorder silent this long is news
//   BehindDays=2             ; a backup more days behind than this is news
//   OffsiteFailingMinutes=60 ; an offsite copy failing this long is news
//   HostName=gate-host       ; how the alerts name this machine
//
//   [Mail]
//   Server=mail.example.com:587
//   Security=starttls        ; starttls, tls or none (none only on this machine)
//   User=recolta@example.com
//   Password=...             ; protected at rest: set it with recolta-ctl
//   From=recolta@example.com
//   To=ops@example.com, night@example.com
//   CaFile=                  ; a CA of your own for the server's certificate
//
//   [Webhook]
//   Url=https://hooks.example.com/recolta
//   Secret=...               ; protected at rest: set it with recolta-ctl
//
//   [Mqtt]
//   Server=broker.example.com:1883
//   User=recolta
//   Password=...             ; protected at rest: set it with recolta-ctl
//   Prefix=recolta/gate-host ; topics: <Prefix>/<recorder>/state, ...
//   Tls=yes                  ; yes or no (no with a password: this machine only)
//   CaFile=                  ; a CA of your own for the broker's certificate
//
// The secrets are sealed with the data protection key of the user that runs
// the engine (platform/data_protection.h) and kept in hexadecimal.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace alerts {

enum class MailSecurity { kStartTls, kTls, kNone };

struct MailConfig {
  std::string server;  // host:port; empty: no mail
  MailSecurity security = MailSecurity::kStartTls;
  std::string user;
  std::string password;
  std::string from;
  std::vector<std::string> to;
  std::string caFile;

  bool On() const { return !server.empty(); }
};

struct WebhookConfig {
  std::string url;  // empty: no webhook
  std::string secret;

  bool On() const { return !url.empty(); }
};

struct MqttConfig {
  std::string server;  // host:port; empty: no MQTT
  std::string user;
  std::string password;
  std::string prefix;  // empty: recolta/<host name>
  bool tls = false;
  std::string caFile;

  bool On() const { return !server.empty(); }
};

// Minutes of the day, from 0.
struct QuietHours {
  int from = 0;
  int to = 0;

  bool Any() const { return from != to; }
  // Whether the minute of the day falls into them; they may cross midnight.
  bool Holds(int minuteOfDay) const;
};

struct AlertsConfig {
  QuietHours quiet;
  std::optional<int> summaryAt;  // minute of the day
  int repeatMinutes = 30;
  int unreachableMinutes = 15;
  int behindDays = 2;
  int offsiteFailingMinutes = 60;
  std::string hostName;  // empty: the machine's name
  MailConfig mail;
  WebhookConfig webhook;
  MqttConfig mqtt;

  std::string HostName() const;
  std::string MqttPrefix() const;
};

// "22:00-07:00" or "22-7"; nullopt when it is neither.
std::optional<QuietHours> ParseQuietHours(const std::string& text);
std::string FormatQuietHours(const QuietHours& quiet);
// "a@x, b@y;c@z" -> the addresses, blanks dropped.
std::vector<std::string> SplitAddresses(const std::string& text);
// "08:00" or "8"; nullopt otherwise.
std::optional<int> ParseMinuteOfDay(const std::string& text);
std::string FormatMinuteOfDay(int minute);

// Host path of Alerts.ini in the data folder.
std::string AlertsFilePath();

// A missing file gives the defaults (no channel). nullopt with *error when
// the file cannot be read, a value is malformed or a secret cannot be
// unsealed; the message names the key, never the secret.
std::optional<AlertsConfig> LoadAlertsConfig(const std::string& hostPath, std::string* error);
// Writes the whole file, the secrets sealed; false with *error otherwise.
bool SaveAlertsConfig(const std::string& hostPath, const AlertsConfig& config, std::string* error);

// Why a channel cannot be used as configured, or empty.
std::string MailProblem(const MailConfig& mail);
std::string WebhookProblem(const WebhookConfig& webhook);
std::string MqttProblem(const MqttConfig& mqtt);

// "host:1883" -> host and port; the port defaults to fallback.
bool SplitServer(const std::string& server, int fallback, std::string* host, int* port);
// Whether the host name is this machine (no secret leaves it in the clear).
bool IsLoopbackHost(const std::string& host);

}  // namespace alerts
