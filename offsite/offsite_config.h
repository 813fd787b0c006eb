// Where the offsite copy goes: the store's endpoint, bucket, region, keys,
// this host's prefix and the retention. Kept in the configuration database
// (systemparatable, keys "Offsite..."), the secret protected at rest as the
// server records are. Off until it is set.
#pragma once

#include <cstdint>
#include <string>

#include "offsite/s3_client.h"

namespace offsite {

struct OffsiteConfig {
  bool enabled = false;
  std::string endpoint;  // "https://store.example:443" or "http://127.0.0.1:7480"
  std::string bucket;
  std::string region = "us-east-1";
  std::string accessKeyId;
  std::string secretKey;
  std::string hostPrefix;  // first level of every key this host writes
  int retentionDays = 0;   // 0 keeps every day in the bucket

  S3Endpoint Endpoint() const;
};

// The machine's host name, the default prefix.
std::string DefaultHostPrefix();

// Why the configuration cannot be used, or empty: endpoint not http(s), a
// bucket name of fewer than 3 or more than 63 characters or of other
// characters than the store allows, a prefix that is empty or holds '/', a
// missing key.
std::string ConfigProblem(const OffsiteConfig& config);

// False with *problem when the stored secret cannot be read back (wrong key,
// tampered); a database without the keys gives the default (off).
bool LoadOffsiteConfig(const std::string& databasePath, OffsiteConfig* config,
                       std::string* problem);
// Whether the copy is switched on, read without touching the secret.
bool OffsiteEnabled(const std::string& databasePath);
// Also changes the stamp, last, so that a running engine takes the whole
// configuration up.
bool SaveOffsiteConfig(const std::string& databasePath, const OffsiteConfig& config);
// Changes with every save; empty before the first.
std::string OffsiteConfigStamp(const std::string& databasePath);

}  // namespace offsite
