/*
 * Sends one SOAP request at a time to a recorder and turns whatever comes back into a SoapReply.
 * The constructor sets the options that hold for the life of the curl handle, among them how the
 * certificate is checked. Call then builds the security header and envelope, posts them, repeats
 * the post once if HTTP digest is asked for, and sorts the outcome into transport failure, fault,
 * refusal, bad reply or success. One mutex covers the handle, the clock offset and the digest
 * flag.
 */
#include "devices/onvif/soap_client.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cctype>
#include <ctime>
#include <mutex>  // std::call_once

#include "devices/onvif/ws_security.h"
#include "devices/onvif/xml_names.h"
#include "platform/bounded_body.h"

namespace onvif {
namespace {

// curl's global set-up has to happen once, before the first handle, even when several clients are
// built at the same time on different threads.
void InitCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// No answer of a recorder comes near this (a page of search results is a
// few hundred kilobytes); an endless body ends here, not in our memory.
constexpr std::size_t kMaxReplyBytes = std::size_t{8} * 1024 * 1024;

// Brings a pin into the form HexOf produces, so that the two can be compared as plain strings:
// "AB:3F" becomes "ab3f".
std::string NormalisedHex(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c))) {
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return out;
}

// Writes the high half of each byte first, in lower case: 0xA3 gives "a3". The letters must stay
// lower case to match NormalisedHex.
std::string HexOf(const unsigned char* md, unsigned int length) {
  static const char* kHex = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[md[i] >> 4];
    hex += kHex[md[i] & 15];
  }
  return hex;
}

// With a pin the recorder must show exactly that certificate, or one with
// that public key: a chain that verifies is not enough, any authority could
// have signed one for any name.
int VerifyPinned(X509_STORE_CTX* ctx, void* arg) {
  // This is the string handed over through CURLOPT_SSL_CTX_DATA and SetUpTls, already normalised.
  const auto* pinned = static_cast<const std::string*>(arg);
  X509* leaf = X509_STORE_CTX_get0_cert(ctx);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  bool match = false;
  if (leaf != nullptr && X509_digest(leaf, EVP_sha256(), md, &length)) {
    match = HexOf(md, length) == *pinned;
  }
  // The second try covers a pin on the public key, which still matches after a certificate is
  // renewed with the same key. It overwrites md and length, which the first comparison no longer
  // needs.
  if (!match && leaf != nullptr && X509_pubkey_digest(leaf, EVP_sha256(), md, &length)) {
    match = HexOf(md, length) == *pinned;
  }
  X509_STORE_CTX_set_error(ctx, match ? X509_V_OK : X509_V_ERR_CERT_REJECTED);
  return match ? 1 : 0;
}

// Replaces OpenSSL's whole chain check with VerifyPinned for this context. curl calls it before
// the handshake, and any result but CURLE_OK would stop the connection.
CURLcode SetUpTls(CURL*, void* sslContext, void* pinned) {
  SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(sslContext), &VerifyPinned, pinned);
  return CURLE_OK;
}

// Recorders may report a bad login as a fault under another HTTP code, for example 400 with
// "ter:NotAuthorized", so the fault text counts as much as the code.
bool IsRefusal(long httpCode, std::string_view fault) {
  return httpCode == 401 || httpCode == 403 ||
         fault.find("NotAuthorized") != std::string_view::npos ||
         fault.find("FailedAuthentication") != std::string_view::npos;
}

// Certificate and handshake errors are kept apart from a recorder that cannot be reached; codes
// not listed count as unreachable.
SoapReply::Status TransportFailure(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return SoapReply::Status::kTimedOut;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return SoapReply::Status::kTlsRefused;
    default:
      return SoapReply::Status::kUnreachable;
  }
}

}  // namespace

// Both parts are inserted as they are, so they must already be well-formed XML with their text
// escaped. With an empty header the Header element is left out.
std::string Envelope(std::string_view header, std::string_view body) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\""
      " xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\""
      " xmlns:trc=\"http://www.onvif.org/ver10/recording/wsdl\""
      " xmlns:tse=\"http://www.onvif.org/ver10/search/wsdl\""
      " xmlns:trp=\"http://www.onvif.org/ver10/replay/wsdl\""
      " xmlns:tt=\"http://www.onvif.org/ver10/schema\">";
  if (!header.empty()) {
    out += "<s:Header>";
    out += header;
    out += "</s:Header>";
  }
  out += "<s:Body>";
  out += body;
  out += "</s:Body></s:Envelope>";
  return out;
}

SoapClient::SoapClient(SoapSettings settings) : settings_(std::move(settings)) {
  settings_.trustedSha256 = NormalisedHex(settings_.trustedSha256);
  InitCurl();
  curl_ = curl_easy_init();
  CURL* curl = static_cast<CURL*>(curl_);
  // Without a handle the client still exists, and each Call returns the default reply,
  // kUnreachable.
  if (curl == nullptr) return;
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps curl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connectTimeoutMs));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.timeoutMs));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &platform::BoundedBody::CurlWrite);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  if (!settings_.authoritiesFile.empty()) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, settings_.authoritiesFile.c_str());
  }
  if (!settings_.trustedSha256.empty()) {
    // The pin names the one certificate: the host name in it does not
    // matter (self-signed ones rarely carry the address in use).
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &SetUpTls);
    // curl keeps only this address. It stays valid because the client cannot be copied and
    // settings_ lives as long as the handle.
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &settings_.trustedSha256);
  } else {
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  }
}

SoapClient::~SoapClient() {
  if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

// Shares the mutex with Call, so it waits for a running request and takes effect from the next
// one.
void SoapClient::SetClockOffset(std::int64_t seconds) {
  platform::LockGuard lock(mutex_);
  clockOffset_ = seconds;
}

std::int64_t SoapClient::ClockOffset() const {
  platform::LockGuard lock(mutex_);
  return clockOffset_;
}

SoapReply SoapClient::Call(const std::string& url, std::string_view action, std::string_view body,
                           bool secured) {
  platform::LockGuard lock(mutex_);
  SoapReply reply;
  CURL* curl = static_cast<CURL*>(curl_);
  if (curl == nullptr) return reply;

  std::string header;
  if (secured && !settings_.user.empty()) {
    // The token carries the recorder's time: with an offset of -10800 a request sent at 12:00 is
    // dated 09:00.
    header = SecurityHeader(settings_.user, settings_.password,
                            static_cast<std::int64_t>(std::time(nullptr)) + clockOffset_);
    // Without a token nothing is sent, and the reply keeps its default status.
    if (header.empty()) return reply;
  }
  const std::string request = Envelope(header, body);
  platform::BoundedBody response(kMaxReplyBytes);
  const std::string contentType =
      "Content-Type: application/soap+xml; charset=utf-8; action=\"" + std::string(action) + "\"";
  curl_slist* headers = curl_slist_append(nullptr, contentType.c_str());
  // No "Expect: 100-continue" round trip before each body.
  headers = curl_slist_append(headers, "Expect:");

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // curl does not copy the body, so request must stay alive and unchanged until the last perform
  // below.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
  CURLcode code = curl_easy_perform(curl);
  if (code == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.httpCode);
  long offered = 0;
  // digest_ limits this to one repeat in the client's life. A later 401 means the credentials were
  // not accepted and ends as a refusal.
  if (code == CURLE_OK && reply.httpCode == 401 && !digest_ && !settings_.user.empty() &&
      curl_easy_getinfo(curl, CURLINFO_HTTPAUTH_AVAIL, &offered) == CURLE_OK &&
      (offered & CURLAUTH_DIGEST)) {
    // Digest only, and only once the recorder asks: the password never
    // crosses the wire in the clear, and recorders that do not ask never
    // see curl's empty probing request.
    digest_ = true;
    // These options stay on the handle, so later calls use digest from the start.
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_DIGEST));
    curl_easy_setopt(curl, CURLOPT_USERNAME, settings_.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, settings_.password.c_str());
    // Assigned in place: CURLOPT_WRITEDATA still points at this object, and the body of the 401
    // must not run into the second answer.
    response = platform::BoundedBody(kMaxReplyBytes);
    code = curl_easy_perform(curl);
    if (code == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.httpCode);
  }
  curl_slist_free_all(headers);
  // The handle outlives this call and must not keep a pointer to the freed list.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  // Looked at before the curl code, so that an oversized answer counts as a bad reply even if
  // cutting it off made the transfer fail.
  if (response.Exceeded()) {
    reply.status = SoapReply::Status::kBadReply;
    reply.fault = response.Problem();
    return reply;
  }
  if (code != CURLE_OK) {
    reply.status = TransportFailure(code);
    reply.fault = curl_easy_strerror(code);
    return reply;
  }

  auto document = std::make_shared<pugi::xml_document>();
  const bool parsed = document->load_buffer(response.Text().data(), response.Text().size());
  pugi::xml_node envelope = parsed ? Child(*document, "Envelope") : pugi::xml_node();
  pugi::xml_node soapBody = Child(envelope, "Body");
  // Skips comments and white space between the elements.
  pugi::xml_node first =
      soapBody.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; });
  // Faults come before the HTTP code, since they usually arrive with a 400 or 500. The loop walks
  // down the nested subcodes, giving for example "env:Sender ter:NotAuthorized Sender not
  // authorized", which IsRefusal then searches.
  if (pugi::xml_node fault = Child(soapBody, "Fault")) {
    for (auto value = Path(fault, {"Code"}); value; value = Child(value, "Subcode")) {
      reply.fault += Text(Child(value, "Value")) + " ";
    }
    reply.fault += Text(Path(fault, {"Reason", "Text"}));
    reply.status = IsRefusal(reply.httpCode, reply.fault) ? SoapReply::Status::kRefused
                                                          : SoapReply::Status::kFault;
    return reply;
  }
  // A 401 or 403 need not carry SOAP at all; it may be an HTML page or empty.
  if (IsRefusal(reply.httpCode, {})) {
    reply.status = SoapReply::Status::kRefused;
    return reply;
  }
  if (reply.httpCode != 200 || !first) {
    reply.status = SoapReply::Status::kBadReply;
    reply.fault = "HTTP " + std::to_string(reply.httpCode);
    return reply;
  }
  reply.status = SoapReply::Status::kOk;
  // body is only a handle into the document's tree, so the reply has to own the document for as
  // long as body is used.
  reply.document = std::move(document);
  reply.body = first;
  return reply;
}

}  // namespace onvif
