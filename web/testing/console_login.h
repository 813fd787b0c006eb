// Test support: logging in to a console on loopback as its page does, and
// the lines it wrote in its log.
#pragma once

#include <httplib.h>

#include <mutex>
#include <string>
#include <vector>

namespace web::testing {

struct LoggedIn {
  int status = 0;
  std::string cookie;  // "name=token", for a Cookie header
  std::string csrf;
  std::string retryAfter;
};

// POSTs the login form; the session's cookie and CSRF token when it worked.
LoggedIn LogIn(httplib::Client& client, const std::string& user, const std::string& password);

// The console's log lines, from its threads.
class LogLines {
 public:
  void Add(const std::string& line) {
    std::lock_guard guard(lock_);
    lines_.push_back(line);
  }
  bool Has(const std::string& text) {
    std::lock_guard guard(lock_);
    for (const auto& line : lines_)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
};

}  // namespace web::testing
