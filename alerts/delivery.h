// How handing a message to a channel ended, as the alerts and recolta-ctl
// must tell the ways apart.
#pragma once

#include <string>

namespace alerts {

enum class DeliveryOutcome {
  kDelivered,
  kUnreachable,    // no answer: refused, reset, timed out, no such name
  kSecure,         // the secure connection could not be made or verified
  kLoginRefused,   // the server refused the user or password
  kRejected,       // the server answered, and not with yes
  kNotConfigured,  // the channel lacks what it needs
};

struct DeliveryResult {
  DeliveryOutcome outcome = DeliveryOutcome::kUnreachable;
  std::string step;     // "connect", "login", "send", ...
  long status = 0;      // the server's reply code, when it gave one
  std::string message;  // the library's or the server's words
  bool later = false;   // the server asked for another try later (HTTP 429, 5xx; SMTP 4xx)

  bool Ok() const { return outcome == DeliveryOutcome::kDelivered; }
  // Worth another try: the network, or a server that said "later".
  bool Retryable() const;
  // One line for a person: "login refused (535): authentication failed".
  std::string Describe() const;

  static DeliveryResult NotConfigured(const std::string& problem) {
    return {DeliveryOutcome::kNotConfigured, "configuration", 0, problem, false};
  }
  static DeliveryResult Delivered() { return {DeliveryOutcome::kDelivered, {}, 0, {}, false}; }
};

}  // namespace alerts
