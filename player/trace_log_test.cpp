/*
 * Runs CTraceLog against real files in a test folder and compares the bytes that result. Each test
 * writes the switches first, since Open reads them just once, then opens a log of its own and logs
 * through it. The file is read back while the log is still open, so the tests also rely on lines
 * reaching the file without a close.
 */
#include "player/trace_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/test_folder.h"

namespace player {
namespace {

class TraceLogTest : public ::testing::Test {
 protected:
  std::string Read() {
    // Binary mode keeps each \r\n as two bytes, which the size checks count on.
    std::ifstream in(folder_.Sub("Revue.txt"), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void Switches(const std::string& toFile, const std::string& override) {
    folder_.Write("Syspara.ini",
                  "[OutputInfoToFile]\r\nToFile=" + toFile + "\r\nOverride=" + override + "\r\n");
  }
  void Open(CTraceLog& log) {
    // The switches file name as the program spells it; the file is Syspara.ini.
    log.Open(folder_.Path() + "\\Revue.txt", folder_.Path() + "\\SysPara.ini");
  }

  platform::testing::TestFolder folder_;
};

const std::regex kLine("\\d\\d:\\d\\d:\\d\\d\tCStowageInst::Init BEGIN\r\n");

TEST_F(TraceLogTest, OverrideEmptiesTheFileAndAddsNoMarker) {
  folder_.Write("Revue.txt", "old content");
  Switches("1", "1");
  CTraceLog log;
  Open(log);
  EXPECT_EQ(log.Write("CStowageInst::Init BEGIN"), 0);
  // The whole file must match, so leftover old content or a start marker would fail here.
  EXPECT_TRUE(std::regex_match(Read(), kLine)) << Read();
}

TEST_F(TraceLogTest, AppendingFollowsTheStartMarker) {
  folder_.Write("Revue.txt", "old content");
  Switches("1", "0");
  CTraceLog log;
  Open(log);
  log.Write("%s", "CStowageInst::Init BEGIN");
  const std::string text = Read();
  const std::string head = "old content\r\n\r\n\r\nNEW WRITE BEGIN\r\n";
  ASSERT_EQ(text.substr(0, head.size()), head);
  EXPECT_TRUE(std::regex_match(text.substr(head.size()), kLine)) << text;
}

TEST_F(TraceLogTest, AppendingToAMissingOrEmptyFileStartsWithoutMarker) {
  Switches("1", "0");
  CTraceLog log;
  Open(log);
  log.Write("CStowageInst::Init BEGIN");
  EXPECT_TRUE(std::regex_match(Read(), kLine)) << Read();
}

TEST_F(TraceLogTest, TracingOffWritesNothing) {
  // The first pass has no switches file and so tests the default of ToFile; the second switches it
  // off explicitly.
  for (const std::string& switches :
       {std::string(), std::string("[OutputInfoToFile]\r\nToFile=0\r\n")}) {
    if (!switches.empty()) folder_.Write("Syspara.ini", switches);
    CTraceLog log;
    Open(log);
    EXPECT_FALSE(log.IsOn());
    log.Write("nothing");
    EXPECT_FALSE(std::filesystem::exists(folder_.Sub("Revue.txt")));
  }
}

TEST_F(TraceLogTest, UnopenableFileLeavesTracingOff) {
  Switches("1", "1");
  // A folder under the trace file's name makes creating the file fail.
  std::filesystem::create_directory(folder_.Sub("Revue.txt"));
  CTraceLog log;
  Open(log);
  EXPECT_FALSE(log.IsOn());
  EXPECT_EQ(log.Write("x"), 0);
}

TEST_F(TraceLogTest, LongTextIsCutTo4096Characters) {
  Switches("1", "1");
  CTraceLog log;
  Open(log);
  const std::string text(5000, 'a');
  log.Write("%s", text.c_str());
  // 9 bytes of time and tab, 4096 of text and 2 of line end: 4107 in all.
  EXPECT_EQ(Read().size(), 9 + 4096 + 2u);
}

TEST_F(TraceLogTest, WrapsToTheStartAfterFiveMegabytes) {
  Switches("1", "1");
  CTraceLog log;
  Open(log);
  const std::string chunk(1000, 'o');
  std::size_t written = 0;
  // Each line takes 1011 bytes, so 5186 lines bring the total to 5243046, just past the limit of
  // 5242880. The last of them still goes at the end; only the next Write wraps.
  while (written < CTraceLog::kMaxBytes) {
    log.Write("%s", chunk.c_str());
    written += 9 + chunk.size() + 2;
  }
  log.Write("new line");
  const std::string text = Read();
  const std::string marker = "***********OUT MAX LEN SEEK TO BEGIN************\r\n\r\n";
  ASSERT_EQ(marker.size(), 52u);
  EXPECT_EQ(text.size(), written);  // not truncated
  EXPECT_EQ(text.substr(0, 52), marker);
  EXPECT_TRUE(
      std::regex_match(text.substr(52, 19), std::regex("\\d\\d:\\d\\d:\\d\\d\tnew line\r\n")));
  EXPECT_EQ(text.substr(71, 20), std::string(20, 'o'));
}

TEST_F(TraceLogTest, LinesFromManyThreadsNeverInterleave) {
  Switches("1", "1");
  CTraceLog log;
  Open(log);
  std::vector<std::thread> threads;
  threads.reserve(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < 200; ++i) log.Write("thread %d line %03d", t, i);
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::string text = Read();
  const std::regex line("\\d\\d:\\d\\d:\\d\\d\tthread \\d line \\d\\d\\d\r\n");
  std::size_t lines = 0;
  for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) ++lines;
  EXPECT_EQ(lines, 800u);
  // The search above skips bytes that match no line, so the exact size, 800 times 28, proves that
  // nothing lies between the lines.
  EXPECT_EQ(text.size(), 800u * (9 + 17 + 2));
}

}  // namespace
}  // namespace player
