/*
 * Answers two questions about a finished delivery: whether to try again, and what to tell a
 * person.
 */
#include "alerts/delivery.h"

namespace alerts {

bool DeliveryResult::Retryable() const {
  return outcome == DeliveryOutcome::kUnreachable || later;
}

std::string DeliveryResult::Describe() const {
  std::string text;
  switch (outcome) {
    case DeliveryOutcome::kDelivered:
      return "delivered";
    case DeliveryOutcome::kUnreachable:
      text = "cannot reach the server";
      break;
    case DeliveryOutcome::kSecure:
      text = "no secure connection";
      break;
    case DeliveryOutcome::kLoginRefused:
      text = "login refused";
      break;
    case DeliveryOutcome::kRejected:
      text = "the server refused the message";
      break;
    case DeliveryOutcome::kNotConfigured:
      text = "not configured";
      break;
  }
  // Parts that are empty or zero drop out: kLoginRefused with step "smtp", status 535 and message
  // "bad password" reads "login refused at smtp (535): bad password".
  if (!step.empty()) text += " at " + step;
  if (status != 0) text += " (" + std::to_string(status) + ")";
  if (!message.empty()) text += ": " + message;
  return text;
}

}  // namespace alerts
