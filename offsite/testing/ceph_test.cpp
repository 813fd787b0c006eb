#include "offsite/testing/ceph_test.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>

namespace offsite::testing {

std::string CephFolder() {
  const char* folder = std::getenv("RECOLTA_CEPH_DIR");
  return folder ? folder : "";
}

bool CephEndpoint(const std::string& bucket, S3Endpoint* endpoint) {
  std::ifstream env(CephFolder() + "/env");
  std::map<std::string, std::string> values;
  std::string line;
  while (std::getline(env, line)) {
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  if (values["CEPH_S3_ENDPOINT"].empty()) {
    ADD_FAILURE() << "the test cluster's env file is missing in " << CephFolder();
    return false;
  }
  endpoint->url = values["CEPH_S3_ENDPOINT"];
  endpoint->bucket = bucket;
  endpoint->key.accessKeyId = values["CEPH_S3_ACCESS_KEY"];
  endpoint->key.secretKey = values["CEPH_S3_SECRET_KEY"];
  endpoint->key.region = "us-east-1";
  return true;
}

std::string FreshBucketName(const std::string& tag) {
  static std::atomic<int> counter{0};
  return "t" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" + tag;
}

namespace {

bool RunScript(const char* command) {
  const std::string line =
      std::string(OFFSITE_CEPH_SCRIPT) + " " + command + " '" + CephFolder() + "' >/dev/null 2>&1";
  return std::system(line.c_str()) == 0;
}

}  // namespace

bool StopGateway() {
  return RunScript("rgw-stop");
}
bool StartGateway() {
  return RunScript("rgw-start");
}

}  // namespace offsite::testing
