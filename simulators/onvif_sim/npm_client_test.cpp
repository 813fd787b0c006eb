// onvif-sim checked by the npm packages "onvif" and "node-onvif" (installed
// by ./run setup), clients we did not write.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "simulators/onvif_sim/testing/sim_process.h"

namespace onvif_sim {
namespace {

using testing::SimProcess;

// Runs a check script of this folder with the npm package it names against
// a recorder with the given login lines; the script gets the HTTP port, the
// RTSP port (when it asks for it), the user and the password.
void Check(const std::string& package, const std::string& script, bool rtspPort,
           const std::string& login) {
  const std::string modules = std::string(RECOLTA_SOURCE_DIR) + "/build/node_modules";
  struct stat st;
  if (std::system("node --version > /dev/null 2>&1") != 0 ||
      stat((modules + "/" + package + "/package.json").c_str(), &st) != 0) {
    GTEST_SKIP() << "node or the npm package " << package << " is missing: run ./run setup";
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
  const std::string command =
      "NODE_PATH='" + modules + "' node '" + RECOLTA_SOURCE_DIR + "/simulators/onvif_sim/" +
      script + "' " + std::to_string(sim.Port()) +
      (rtspPort ? " " + std::to_string(sim.RtspPort()) : std::string()) + " viewer pa55";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_EQ(sim.Stop(), 0);
}

TEST(NpmOnvifClient, SearchesAndGetsReplayUrisWithWsSecurity) {
  Check("onvif", "onvif_npm_check.js", true, "clock_offset = -1800");
}

TEST(NpmOnvifClient, SearchesAndGetsReplayUrisWithHttpDigest) {
  Check("onvif", "onvif_npm_check.js", true, "http_digest = 1");
}

// Its init() needs what every ONVIF device answers: GetDeviceInformation,
// GetProfiles.
TEST(NpmNodeOnvifClient, TakesTheRecorderInAsAnyOnvifDevice) {
  Check("node-onvif", "node_onvif_check.js", false, "clock_offset = 600");
}

}  // namespace
}  // namespace onvif_sim
