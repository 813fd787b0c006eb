/*
 * Posts the login form and picks the cookie and CSRF token out of the answer by plain text search.
 * Values not found stay empty, and no answer at all leaves the status at 0.
 */
#include "web/testing/console_login.h"

namespace web::testing {

LoggedIn LogIn(httplib::Client& client, const std::string& user, const std::string& password) {
  LoggedIn result;
  const auto answer = client.Post("/api/login", {{"X-Requested-With", "recolta-console"}},
                                  httplib::Params{{"user", user}, {"password", password}});
  if (!answer) return result;
  result.status = answer->status;
  result.retryAfter = answer->get_header_value("Retry-After");
  const std::string set = answer->get_header_value("Set-Cookie");
  // Cuts the attributes: "s=ab; HttpOnly" becomes "s=ab".
  result.cookie = set.substr(0, set.find(';'));
  const std::string marker = "\"csrf\":\"";
  const auto at = answer->body.find(marker);
  if (at != std::string::npos)
    result.csrf = answer->body.substr(
        at + marker.size(), answer->body.find('"', at + marker.size()) - at - marker.size());
  return result;
}

}  // namespace web::testing
