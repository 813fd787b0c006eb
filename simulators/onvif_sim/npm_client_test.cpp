// onvif-sim checked by the npm package "onvif" (installed by ./run setup).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "simulators/onvif_sim/testing/sim_process.h"

namespace onvif_sim {
namespace {

using testing::SimProcess;

// Runs the check script against a recorder with the given login lines.
void Check(const std::string& login) {
  const std::string modules = std::string(RECOLTA_SOURCE_DIR) + "/build/node_modules";
  struct stat st;
  if (std::system("node --version > /dev/null 2>&1") != 0 ||
      stat((modules + "/onvif/package.json").c_str(), &st) != 0) {
    GTEST_SKIP() << "node or the npm package onvif is missing: run ./run setup";
  }
  SimProcess sim;
  ASSERT_TRUE(sim.Start("[NVR]\nuser = viewer\npassword = pa55\n" + login + R"(
recordings = 2
source1 = Door
source2 = Yard
data = 1, 20261218, 080000-090000
data = 2, 20261218, 000000-240000
event = 1, 20261218, 081000-081500, motion
)"));
  const std::string command = "NODE_PATH='" + modules + "' node '" + RECOLTA_SOURCE_DIR +
                              "/simulators/onvif_sim/onvif_npm_check.js' " +
                              std::to_string(sim.Port()) + " " + std::to_string(sim.RtspPort()) +
                              " viewer pa55";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_EQ(sim.Stop(), 0);
}

TEST(NpmOnvifClient, SearchesAndGetsReplayUrisWithWsSecurity) {
  Check("clock_offset = -1800");
}

TEST(NpmOnvifClient, SearchesAndGetsReplayUrisWithHttpDigest) {
  Check("http_digest = 1");
}

}  // namespace
}  // namespace onvif_sim
