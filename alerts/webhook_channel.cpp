/*
 * Posts one alert as signed JSON through libcurl and reports how it went. Deliver rejects an
 * unusable configuration first, serialises the message once, then calls PostOnce until a result is
 * not retryable or the tries run out. PostOnce builds a fresh handle and header list for each try
 * and turns curl's code or the HTTP status into the DeliveryResult that steers the loop.
 */
#include "alerts/webhook_channel.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <ctime>
#include <memory>
#include <thread>

#include "alerts/curl_result.h"

namespace alerts {

namespace {

// Returning the full size tells curl the data was consumed; a smaller number would abort the
// transfer with a write error. Without a callback curl would print the answer to stdout.
std::size_t DropBody(char*, std::size_t size, std::size_t count, void*) {
  return size * count;
}

}  // namespace

std::string WebhookSignature(const std::string& secret, const std::string& timestamp,
                             const std::string& body) {
  const std::string signed_ = timestamp + "." + body;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(signed_.data()), signed_.size(), mac, &length);
  static const char kDigits[] = "0123456789abcdef";
  std::string hex = "sha256=";
  // High half of the byte first: 0x3c gives '3' then 'c'. The 32 bytes of SHA-256 make 64 digits,
  // 71 characters with the prefix.
  for (unsigned int i = 0; i < length; ++i) {
    hex += kDigits[mac[i] >> 4];
    hex += kDigits[mac[i] & 15];
  }
  return hex;
}

WebhookChannel::WebhookChannel(WebhookConfig config, WebhookTiming timing)
    : config_(std::move(config)), timing_(timing) {
  InitCurlOnce();
}

DeliveryResult WebhookChannel::Deliver(const AlertMessage& message) {
  if (const std::string problem = WebhookProblem(config_); !problem.empty())
    return DeliveryResult::NotConfigured(problem);
  const std::string body = message.Json();
  auto pause = timing_.firstPause;
  DeliveryResult result;
  // Sleeps on the caller's thread. With the default timing the pauses are 2, 4, 8 and 16 s, and
  // the break on the last try avoids a fifth.
  for (int attempt = 1; attempt <= timing_.tries; ++attempt) {
    result = PostOnce(body);
    if (!result.Retryable() || attempt == timing_.tries) break;
    std::this_thread::sleep_for(pause);
    pause *= 2;
  }
  return result;
}

DeliveryResult WebhookChannel::PostOnce(const std::string& body) {
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return {DeliveryOutcome::kUnreachable, "connect", 0, "no curl handle", false};
  // Each try signs anew, so a receiver may refuse stale timestamps.
  const std::string timestamp = std::to_string(static_cast<long long>(std::time(nullptr)));
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-Type: application/json");
  headers = curl_slist_append(headers, ("X-Recolta-Timestamp: " + timestamp).c_str());
  headers = curl_slist_append(
      headers,
      ("X-Recolta-Signature: " + WebhookSignature(config_.secret, timestamp, body)).c_str());
  // A header without a value removes the one curl would add itself, so a larger body is not held
  // back waiting for a 100 Continue.
  headers = curl_slist_append(headers, "Expect:");
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headerList(headers, curl_slist_free_all);
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, config_.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  // Curl keeps only the pointer, so body must outlive the transfer; the explicit size below spares
  // it from looking for a terminator.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, DropBody);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, timing_.connectSeconds);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, timing_.requestSeconds);
  const CURLcode code = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (code != CURLE_OK) return FromCurl(code, error, 0, "post");
  if (status >= 200 && status < 300) return DeliveryResult::Delivered();
  // Redirects are not followed by default, so a 302 ends here as a rejection without retry, like a
  // 404; a 503 is retried.
  DeliveryResult result{DeliveryOutcome::kRejected, "post", status,
                        "the receiver answered " + std::to_string(status),
                        status == 429 || status >= 500};
  if (status == 401 || status == 403) result.outcome = DeliveryOutcome::kLoginRefused;
  return result;
}

}  // namespace alerts
