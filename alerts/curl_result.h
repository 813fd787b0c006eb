// libcurl's error codes as the alerts tell them apart.
#pragma once

#include <curl/curl.h>

#include <string>

#include "alerts/delivery.h"

namespace alerts {

// The outcome of a transfer that curl ended with code; errorBuffer holds
// curl's words, status the server's last reply code.
DeliveryResult FromCurl(CURLcode code, const char* errorBuffer, long status,
                        const std::string& step);

// curl_global_init, once per process.
void InitCurlOnce();

}  // namespace alerts
