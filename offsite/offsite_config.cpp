/*
 * Keeps the offsite settings as text parameters in the configuration database and checks whether
 * they can be used. Loading and checking are separate steps: LoadOffsiteConfig reports only a
 * secret that cannot be read back, and ConfigProblem judges the values. The secret is sealed and
 * stored as hex, and the way back is hex, then unprotect. Each successful save ends with a new
 * stamp, by which a reader can tell that the settings changed.
 */
#include "offsite/offsite_config.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>

#include "offsite/digest.h"
#include "persistence/config_store.h"
#include "platform/data_protection.h"

namespace offsite {

namespace {

constexpr const char* kEnabled = "OffsiteEnabled";
constexpr const char* kEndpoint = "OffsiteEndpoint";
constexpr const char* kBucket = "OffsiteBucket";
constexpr const char* kRegion = "OffsiteRegion";
constexpr const char* kAccessKey = "OffsiteAccessKeyId";
constexpr const char* kSecret = "OffsiteSecretKey";
constexpr const char* kPrefix = "OffsiteHostPrefix";
constexpr const char* kRetention = "OffsiteRetentionDays";
constexpr const char* kStamp = "OffsiteConfigStamp";

std::string FromHex(const std::string& hex) {
  std::string bytes;
  // An odd length cannot be whole bytes and gives the empty result, which LoadOffsiteConfig takes
  // as no secret stored.
  if (hex.size() % 2) return bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// The load's own result is dropped, so callers see just the value, which starts out empty.
std::string Param(const std::string& databasePath, const char* key) {
  std::string value;
  persistence::LoadParam(databasePath, key, &value);
  return value;
}

// The length test comes first, so front and back have a character to look at. "a-b" passes; "-ab"
// fails on its first character and "ab" on its length.
bool BucketNameValid(const std::string& name) {
  if (name.size() < 3 || name.size() > 63) return false;
  // Unsigned, because the cctype functions are undefined for negative values other than EOF.
  for (const unsigned char c : name) {
    if (!(std::islower(c) || std::isdigit(c) || c == '-' || c == '.')) return false;
  }
  return std::isalnum(static_cast<unsigned char>(name.front())) &&
         std::isalnum(static_cast<unsigned char>(name.back()));
}

// Unique across processes and saves within one clock tick.
std::string NewStamp() {
  static std::atomic<unsigned> count{0};
  // The process id separates two processes saving on the same tick, and the counter separates two
  // saves within one process.
  return std::to_string(std::chrono::system_clock::now().time_since_epoch().count()) + "-" +
         std::to_string(getpid()) + "-" + std::to_string(++count);
}

}  // namespace

S3Endpoint OffsiteConfig::Endpoint() const {
  S3Endpoint e;
  e.url = endpoint;
  e.bucket = bucket;
  e.key.accessKeyId = accessKeyId;
  e.key.secretKey = secretKey;
  // Covers a configuration whose region was set to empty by its maker; a loaded one already has
  // the default.
  e.key.region = region.empty() ? "us-east-1" : region;
  return e;
}

std::string DefaultHostPrefix() {
  // Zero-filled and passed one byte short, so the name stays terminated even if the system cuts
  // it.
  char name[256] = {};
  if (gethostname(name, sizeof(name) - 1) != 0 || name[0] == '\0') return "host";
  return name;
}

// Returns the first problem found, in the order of the tests. It does not look at enabled; callers
// decide whether a problem matters.
std::string ConfigProblem(const OffsiteConfig& config) {
  // rfind with position 0 can match only at the start, so this is a prefix test.
  if (config.endpoint.rfind("http://", 0) != 0 && config.endpoint.rfind("https://", 0) != 0)
    return "the endpoint must start with http:// or https://";
  if (!BucketNameValid(config.bucket))
    return "a bucket name has 3 to 63 lower-case letters, digits, '-' or '.'";
  if (config.hostPrefix.empty() || config.hostPrefix.find('/') != std::string::npos ||
      config.hostPrefix == "." || config.hostPrefix == "..")
    return "the host prefix must be one non-empty name without '/'";
  if (config.accessKeyId.empty() || config.secretKey.empty())
    return "the access key id and the secret are both needed";
  if (config.retentionDays < 0) return "the retention is a number of days, 0 for no limit";
  return {};
}

bool OffsiteEnabled(const std::string& databasePath) {
  return Param(databasePath, kEnabled) == "1";
}

bool LoadOffsiteConfig(const std::string& databasePath, OffsiteConfig* config,
                       std::string* problem) {
  *config = OffsiteConfig();
  config->enabled = OffsiteEnabled(databasePath);
  config->endpoint = Param(databasePath, kEndpoint);
  config->bucket = Param(databasePath, kBucket);
  const std::string region = Param(databasePath, kRegion);
  if (!region.empty()) config->region = region;
  config->accessKeyId = Param(databasePath, kAccessKey);
  config->hostPrefix = Param(databasePath, kPrefix);
  if (config->hostPrefix.empty()) config->hostPrefix = DefaultHostPrefix();
  // A missing value reads as 0, which keeps every day.
  config->retentionDays = std::atoi(Param(databasePath, kRetention).c_str());
  const std::string stored = FromHex(Param(databasePath, kSecret));
  // No stored secret is not a failure here. secretKey stays empty, and ConfigProblem reports it if
  // the copy is meant to be on.
  if (stored.empty()) return true;
  platform::Bytes plain;
  const platform::UnprotectResult result =
      platform::UnprotectData(platform::Bytes(stored.begin(), stored.end()), &plain);
  if (result != platform::UnprotectResult::Ok) {
    *problem = result == platform::UnprotectResult::KeyRefused
                   ? "the offsite secret cannot be read: " + platform::KeyFileProblem()
                   : "the offsite secret cannot be read back (made with another key, or altered)";
    // The other settings stay filled in, but the copy is off, so a caller that goes on does so
    // without a secret.
    config->enabled = false;
    return false;
  }
  config->secretKey.assign(plain.begin(), plain.end());
  return true;
}

bool SaveOffsiteConfig(const std::string& databasePath, const OffsiteConfig& config) {
  std::string secret;
  // An empty secret is stored as empty text and replaces the one stored before.
  if (!config.secretKey.empty()) {
    const platform::Bytes sealed =
        platform::ProtectData(platform::Bytes(config.secretKey.begin(), config.secretKey.end()));
    // Sealing comes before the first write, so a failure here leaves the stored settings as they
    // were.
    if (sealed.empty()) return false;
    secret = ToHex(std::string(sealed.begin(), sealed.end()));
  }
  // The chain stops at the first failed write. The stamp comes last, so it does not change unless
  // the values before it were saved.
  return persistence::SaveParam(databasePath, kEnabled, config.enabled ? "1" : "0") &&
         persistence::SaveParam(databasePath, kEndpoint, config.endpoint) &&
         persistence::SaveParam(databasePath, kBucket, config.bucket) &&
         persistence::SaveParam(databasePath, kRegion, config.region) &&
         persistence::SaveParam(databasePath, kAccessKey, config.accessKeyId) &&
         persistence::SaveParam(databasePath, kSecret, secret) &&
         persistence::SaveParam(databasePath, kPrefix, config.hostPrefix) &&
         persistence::SaveParam(databasePath, kRetention, std::to_string(config.retentionDays)) &&
         persistence::SaveParam(databasePath, kStamp, NewStamp());
}

std::string OffsiteConfigStamp(const std::string& databasePath) {
  return Param(databasePath, kStamp);
}

}  // namespace offsite
