/*
 * Turns the end of a curl transfer into a DeliveryResult, so that callers act on an outcome
 * instead of on curl's codes. The curl code picks the group first; in the network group the reply
 * status then tells a refusal from silence.
 */
#include "alerts/curl_result.h"

#include <mutex>

namespace alerts {

DeliveryResult FromCurl(CURLcode code, const char* errorBuffer, long status,
                        const std::string& step) {
  DeliveryResult result;
  result.step = step;
  result.status = status;
  // The buffer may be null or empty, and then curl's generic text stands in.
  result.message = errorBuffer && errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
  switch (code) {
    case CURLE_OK:
      return DeliveryResult::Delivered();
    case CURLE_LOGIN_DENIED:
      result.outcome = DeliveryOutcome::kLoginRefused;
      break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CIPHER:
      result.outcome = DeliveryOutcome::kSecure;
      break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      // An SMTP server that answered with a code refused a command.
      result.outcome = status >= 400 ? DeliveryOutcome::kRejected : DeliveryOutcome::kUnreachable;
      // 451 gives kRejected with later set, 550 kRejected without it, and 0 kUnreachable, which
      // Retryable accepts on its own.
      result.later = status >= 400 && status < 500;
      break;
    default:
      result.outcome = status >= 400 ? DeliveryOutcome::kRejected : DeliveryOutcome::kUnreachable;
      break;
  }
  return result;
}

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace alerts
