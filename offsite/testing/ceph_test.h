// Test helpers for the throw-away object store that CTest starts
// (ceph_cluster.sh): its endpoint and keys, a fresh bucket per test, and the
// gateway stopped and started again.
#pragma once

#include <cstdlib>
#include <string>

#include "offsite/s3_client.h"

namespace offsite::testing {

// The cluster's folder (RECOLTA_CEPH_DIR), empty when the test runs outside
// CTest's fixture.
std::string CephFolder();

// The endpoint with the test user's keys and bucket; false (with a failure
// noted) when the cluster's env file cannot be read.
bool CephEndpoint(const std::string& bucket, S3Endpoint* endpoint);

// A bucket name of its own for each call in this process ("t<pid>-<n>-tag").
std::string FreshBucketName(const std::string& tag);

// ceph_cluster.sh rgw-stop / rgw-start; true when it succeeded.
bool StopGateway();
bool StartGateway();

}  // namespace offsite::testing

// Skips the test when no cluster was started for it.
#define OFFSITE_NEED_CEPH()                                          \
  do {                                                               \
    if (::offsite::testing::CephFolder().empty())                    \
      GTEST_SKIP() << "no test cluster (run through ctest -L ceph)"; \
  } while (false)
