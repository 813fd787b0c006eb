/*
 * Renders an alert as a complete mail and sends it to an SMTP server, with a fresh curl handle for
 * each delivery. Deliver checks the configuration, derives the URL and has MailText build the
 * whole mail in one string. curl then pulls that string through ReadMail while curl_easy_perform
 * runs, so the string, its Reader and the recipient list must stay alive until that call returns.
 * A transfer that fails goes through FromCurl to become an outcome.
 */
#include "alerts/mail_channel.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <memory>

#include "alerts/curl_result.h"

namespace alerts {

namespace {

// Borrows the text and remembers how much of it curl has taken.
struct Reader {
  const std::string* text;
  std::size_t at = 0;
};

// curl calls this until it returns 0, which marks the end of the mail. The position never passes
// the text's size, so the subtraction cannot wrap.
std::size_t ReadMail(char* buffer, std::size_t size, std::size_t count, void* data) {
  auto* reader = static_cast<Reader*>(data);
  const std::size_t n = std::min(size * count, reader->text->size() - reader->at);
  std::copy_n(reader->text->data() + reader->at, n, buffer);
  reader->at += n;
  return n;
}

// Each control character becomes a space, so "a\r\nBcc: x" stays one header line. Bytes from 0x80
// up pass, which keeps UTF-8 whole.
std::string OneLine(const std::string& text) {
  std::string line;
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    line += (u < 0x20 || u == 0x7f) ? ' ' : c;
  }
  return line;
}

// Lines of a body as SMTP wants them: CRLF, and a leading dot doubled by
// curl itself.
std::string CrLf(const std::string& text) {
  // Every '\r' is dropped and every '\n' becomes a pair, so "a\nb" and "a\r\nb" both end as
  // "a\r\nb".
  std::string out;
  for (const char c : text) {
    if (c == '\n')
      out += "\r\n";
    else if (c != '\r')
      out += c;
  }
  return out;
}

bool Ascii(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// RFC 2047 for a subject that holds more than ASCII.
std::string EncodedWord(const std::string& text) {
  if (Ascii(text)) return text;
  static const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Three bytes become four characters, with '=' where input ran out: the two bytes C3 A9 give the
  // indexes 48, 58 and 36, hence "w6k=".
  for (std::size_t i = 0; i < text.size(); i += 3) {
    unsigned value = static_cast<unsigned char>(text[i]) << 16;
    if (i + 1 < text.size()) value |= static_cast<unsigned char>(text[i + 1]) << 8;
    if (i + 2 < text.size()) value |= static_cast<unsigned char>(text[i + 2]);
    out += kBase64[(value >> 18) & 63];
    out += kBase64[(value >> 12) & 63];
    out += i + 1 < text.size() ? kBase64[(value >> 6) & 63] : '=';
    out += i + 2 < text.size() ? kBase64[value & 63] : '=';
  }
  return "=?UTF-8?B?" + out + "?=";
}

std::string MessageId(const MailConfig& mail, std::int64_t time) {
  static std::atomic<unsigned> count{0};
  const auto at = mail.from.find('@');
  return "<recolta." + std::to_string(time) + "." + std::to_string(++count) +
         (at == std::string::npos ? "@localhost" : mail.from.substr(at)) + ">";
}

}  // namespace

std::string MailText(const MailConfig& mail, const AlertMessage& message) {
  const std::time_t t = static_cast<std::time_t>(message.time);
  std::tm fields{};
  // UTC, to agree with the fixed +0000 in the format.
  gmtime_r(&t, &fields);
  char date[64];
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &fields);
  std::string to;
  for (const std::string& address : mail.to) to += (to.empty() ? "" : ", ") + address;
  std::string text = "Date: " + std::string(date) + "\r\n";
  text += "From: " + mail.from + "\r\n";
  text += "To: " + to + "\r\n";
  // OneLine must come first: EncodedWord returns plain ASCII unchanged, line breaks included.
  text += "Subject: " + EncodedWord(OneLine(message.Subject())) + "\r\n";
  text += "Message-ID: " + MessageId(mail, message.time) + "\r\n";
  text += "MIME-Version: 1.0\r\n";
  text += "Content-Type: text/plain; charset=utf-8\r\n";
  text += "Content-Transfer-Encoding: 8bit\r\n";
  // The second CRLF is the empty line that ends the headers.
  text += "Auto-Submitted: auto-generated\r\n\r\n";
  text += CrLf(message.Body());
  return text;
}

MailChannel::MailChannel(MailConfig config, MailTiming timing)
    : config_(std::move(config)), timing_(timing) {
  InitCurlOnce();
}

DeliveryResult MailChannel::Deliver(const AlertMessage& message) {
  if (const std::string problem = MailProblem(config_); !problem.empty())
    return DeliveryResult::NotConfigured(problem);
  std::string host;
  int port = 0;
  const int defaultPort = config_.security == MailSecurity::kTls        ? 465
                          : config_.security == MailSecurity::kStartTls ? 587
                                                                        : 25;
  SplitServer(config_.server, defaultPort, &host, &port);
  const bool ipv6 = host.find(':') != std::string::npos;
  const std::string url = std::string(config_.security == MailSecurity::kTls ? "smtps" : "smtp") +
                          "://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);

  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return {DeliveryOutcome::kUnreachable, "connect", 0, "no curl handle", false};
  CURL* c = curl.get();
  curl_slist* recipients = nullptr;
  for (const std::string& address : config_.to)
    recipients = curl_slist_append(recipients, ("<" + address + ">").c_str());
  // curl does not copy this list, so it is freed only when Deliver returns.
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> recipientList(recipients, curl_slist_free_all);
  const std::string text = MailText(config_, message);
  Reader reader{&text};
  char error[CURL_ERROR_SIZE] = {};
  const std::string from = "<" + config_.from + ">";
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // CURLUSESSL_ALL makes the transfer fail when the server offers no STARTTLS, instead of going on
  // in plain text.
  if (config_.security == MailSecurity::kStartTls)
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  if (!config_.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, config_.caFile.c_str());
  if (!config_.user.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, config_.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, config_.password.c_str());
  }
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadMail);
  curl_easy_setopt(c, CURLOPT_READDATA, &reader);
  // Without upload mode curl would not send a mail at all, and ReadMail would not be called.
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  // Keeps curl from using signals for its timeouts, which would disturb a process with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, timing_.connectSeconds);
  // Bounds the whole transfer, the connection phase included.
  curl_easy_setopt(c, CURLOPT_TIMEOUT, timing_.sendSeconds);
  const CURLcode code = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (code == CURLE_OK) return DeliveryResult::Delivered();
  return FromCurl(code, error, status, "smtp");
}

}  // namespace alerts
