/*
 * Turns a request's Cookie header into an outcome and a token, and builds the header values that
 * set or clear the cookie. The reader judges the header as a whole first, then takes it apart pair
 * by pair, and goes on after a good cookie so that a second one is noticed. Both writers end in
 * the same attribute text, so the clearing cookie has the same path as the one it replaces.
 */
#include "web/cookies.h"

#include <algorithm>

#include "web/sessions.h"

namespace web {

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string Attributes(bool secure) {
  return std::string("; Path=/; HttpOnly; SameSite=Strict") + (secure ? "; Secure" : "");
}

}  // namespace

SessionCookie ReadSessionCookie(std::string_view header) {
  // The cast to unsigned char matters where char is signed: bytes from 0x80 up would be negative
  // there and count as control bytes.
  if (header.size() > kMaxCookieHeader || std::any_of(header.begin(), header.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
      }))
    return {CookieOutcome::kMalformed, ""};
  SessionCookie found;
  while (!header.empty()) {
    const auto end = header.find(';');
    const std::string_view pair = Trim(header.substr(0, end));
    // The last pair has no semicolon; end + 1 would wrap from npos to 0, remove nothing and loop
    // forever.
    header.remove_prefix(end == std::string_view::npos ? header.size() : end + 1);
    const auto equals = pair.find('=');
    // Without '=' the name is the whole pair, so a bare session cookie name passes here and is
    // refused next, while a bare "junk" is skipped.
    if (Trim(pair.substr(0, equals)) != kSessionCookie) continue;
    if (found.outcome != CookieOutcome::kNone || equals == std::string_view::npos)
      return {CookieOutcome::kMalformed, ""};
    std::string_view value = Trim(pair.substr(equals + 1));
    // Two characters at least, so that a lone quote is not taken as both the opening and the
    // closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    if (!IsTokenText(value)) return {CookieOutcome::kMalformed, ""};
    found = {CookieOutcome::kToken, std::string(value)};
  }
  return found;
}

std::string SetSessionCookie(const std::string& token, std::chrono::seconds lifetime, bool secure) {
  return std::string(kSessionCookie) + "=" + token +
         "; Max-Age=" + std::to_string(lifetime.count()) + Attributes(secure);
}

std::string ClearSessionCookie(bool secure) {
  return std::string(kSessionCookie) + "=; Max-Age=0" + Attributes(secure);
}

}  // namespace web
