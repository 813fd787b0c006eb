/*
 * Fills the caller's response in place, ending the reason with a newline.
 */
#include "web/refusal.h"

#include <httplib.h>

namespace web {

void Refuse(httplib::Response& res, int status, const std::string& reason) {
  res.status = status;
  res.set_content(reason + "\n", "text/plain; charset=utf-8");
}

}  // namespace web
