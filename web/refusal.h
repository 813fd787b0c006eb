// A refusal: a status and a line of plain text saying why.
#pragma once

#include <string>

namespace httplib {
struct Response;
}

namespace web {

void Refuse(httplib::Response& res, int status, const std::string& reason);

}  // namespace web
