// The console's session cookie: read from a request's Cookie header, and
// the Set-Cookie values that give and take it.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace web {

constexpr const char* kSessionCookie = "recolta_session";
constexpr std::size_t kMaxCookieHeader = 4096;

enum class CookieOutcome {
  kNone,       // no session cookie
  kToken,      // one, well formed
  kMalformed,  // a header too long or with control bytes, the cookie twice,
               // or a value that is no token
};

struct SessionCookie {
  CookieOutcome outcome = CookieOutcome::kNone;
  std::string token;
};

SessionCookie ReadSessionCookie(std::string_view header);

// HttpOnly and SameSite=Strict always, Secure over TLS.
std::string SetSessionCookie(const std::string& token, std::chrono::seconds lifetime, bool secure);
std::string ClearSessionCookie(bool secure);

}  // namespace web
