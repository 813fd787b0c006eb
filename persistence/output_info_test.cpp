/*
 * Checks the trace lines through the captured debugger output. Each test clears the capture, makes
 * its calls and then compares whole lines, with the time matched by pattern because it varies.
 * Together they cover the line format, the length limit, escaping, the destructor's messages and
 * concurrent writers.
 */
#include "persistence/output_info.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "persistence/debug_trace.h"
#include "persistence/testing/temp_folder_test.h"

namespace persistence {
namespace {

using OutputInfoTest = testing::TempFolderTest;

const std::string kStamp = R"(\|\d{4}-\d{2}-\d{2}_\d{2}:\d{2}:\d{2}\|)";

TEST_F(OutputInfoTest, ThreadFailureLine) {
  COutputInfo::Instance();  // its first use may say something of its own
  ClearDebugOutput();
  EXPECT_EQ(TraceNvrThreadFailure(5), 0);
  const std::vector<std::string> out = DebugOutput();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(
      std::regex_match(out[0], std::regex(kStamp + ":NVRThread::StreamFun happened error= 5\r\n")))
      << out[0];
}

TEST_F(OutputInfoTest, TagAndLineLimit) {
  COutputInfo info("Revue");
  ClearDebugOutput();
  EXPECT_EQ(info.OutputInfo("%s %d", "x", 1), 0);
  // Only the length of this sample matters: 21 characters of stamp and 6 of "Revue:" make 27, so
  // fits holds 20480 - 27 = 20453 characters.
  const std::string prefixAndColon = "|2024-01-01_00:00:00|Revue:";
  const std::string fits(COutputInfo::kLineBufferSize - prefixAndColon.size(), 'm');
  EXPECT_EQ(info.OutputInfo("%s", fits.c_str()), 0);
  // One character over the limit is refused outright, not cut, so only two lines are captured
  // below.
  EXPECT_EQ(info.OutputInfo("%s", (fits + "m").c_str()), -1);
  const std::vector<std::string> out = DebugOutput();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(std::regex_match(out[0], std::regex(kStamp + "Revue:x 1\r\n"))) << out[0];
  // A line filled to the limit has 20480 characters, and "\r\n" comes on top.
  EXPECT_EQ(out[1].size(), COutputInfo::kLineBufferSize + 2);
  EXPECT_EQ(out[1].substr(out[1].size() - 3), "m\r\n");
}

TEST_F(OutputInfoTest, ControlBytesInTheMessageAreEscaped) {
  COutputInfo info;
  ClearDebugOutput();
  // The message carries a screen-clearing sequence and a line break followed by a fake stamp.
  // Escaped, it all stays in one captured line.
  EXPECT_EQ(info.OutputInfo("channel %s", "\x1b[2Jcam\r\n|2024-01-01_00:00:00|:forged"), 0);
  const std::vector<std::string> out = DebugOutput();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      out[0],
      std::regex(kStamp + R"(:channel \\x1B\[2Jcam\\x0D\\x0A\|2024-01-01_00:00:00\|:forged\r\n)")))
      << out[0];
}

TEST_F(OutputInfoTest, ClosingMessages) {
  ClearDebugOutput();
  { COutputInfo info; }
  // Construction writes nothing, so the two destructor messages are all that is captured.
  EXPECT_EQ(DebugOutput(), (std::vector<std::string>{"COutputInfo ~CloseLogFile \n",
                                                     "COutputInfo ~COutputInfo \n"}));
}

TEST_F(OutputInfoTest, LinesStayWholeAcrossThreads) {
  ClearDebugOutput();
  std::vector<std::thread> threads;
  threads.reserve(4);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      // All four threads share one instance and its buffer; 4 * 200 calls must give 800 lines.
      for (int i = 0; i < 200; ++i) COutputInfo::Instance().OutputInfo("thread %d line %d", t, i);
    });
  for (auto& t : threads) t.join();
  const std::vector<std::string> out = DebugOutput();
  ASSERT_EQ(out.size(), 800u);
  const std::regex line(kStamp + R"(:thread \d line \d+\r\n)");
  // A mixed or torn line would not match. The order of the lines is left open.
  for (const std::string& text : out) ASSERT_TRUE(std::regex_match(text, line)) << text;
}

}  // namespace
}  // namespace persistence
