/*
 * Drives CPlayer with fake function tables, and CPlayerLibraries with library files on disk. The
 * fakes write their calls to one shared log with library number, function and arguments, so a test
 * can check which library was called, in what order and with what. The fixture resets that log and
 * the open result before its tests. The library tests use folders of real, copied or broken files;
 * one of them runs a helper program, because the search path is fixed when a process starts.
 */
#include "player/player.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/test_folder.h"

namespace player {
namespace {

using ::testing::ElementsAre;

// Calls the fake libraries received, as "<library>.<function>(<args>)".
std::vector<std::string> g_calls;
// What the fakes' OpenFile returns; 0 plays a library that refuses the file.
platform::BOOL g_openResult = 1;

// Each L gives a separate set of static functions, whose addresses fit the plain function pointers
// of PlayerFunctions. L is the number of the kind, so "2.Play(1,77)" in the log means that DhPlay
// was called.
template <int L>
struct Fake {
  static std::string Name(const char* function) { return std::to_string(L) + "." + function; }
  static platform::BOOL Open(platform::LONG port, const char* path) {
    g_calls.push_back(Name("OpenFile") + "(" + std::to_string(port) + "," + path + ")");
    return g_openResult;
  }
  // Logs a call whose only argument is the port. The 1 it returns tells a call that arrived from
  // the 0 CPlayer gives when it calls nothing.
  static platform::BOOL PortOnly(const char* function, platform::LONG port) {
    g_calls.push_back(Name(function) + "(" + std::to_string(port) + ")");
    return 1;
  }
  static platform::BOOL Close(platform::LONG p) { return PortOnly("CloseFile", p); }
  static platform::BOOL Stop(platform::LONG p) { return PortOnly("Stop", p); }
  static platform::BOOL Fast(platform::LONG p) { return PortOnly("Fast", p); }
  static platform::BOOL Slow(platform::LONG p) { return PortOnly("Slow", p); }
  static platform::BOOL Next(platform::LONG p) { return PortOnly("OneByOne", p); }
  static platform::BOOL Back(platform::LONG p) { return PortOnly("OneByOneBack", p); }
  static platform::BOOL Play(platform::LONG port, platform::HWND hwnd) {
    g_calls.push_back(Name("Play") + "(" + std::to_string(port) + "," + std::to_string(hwnd) + ")");
    return 1;
  }
  static platform::BOOL Pause(platform::LONG port, platform::DWORD pause) {
    g_calls.push_back(Name("Pause") + "(" + std::to_string(port) + "," + std::to_string(pause) +
                      ")");
    return 1;
  }
  static platform::BOOL StopSound() {
    g_calls.push_back(Name("StopSound") + "()");
    return 1;
  }
  static platform::DWORD FileTime(platform::LONG p) {
    PortOnly("GetFileTime", p);
    return 1800;
  }
  static platform::DWORD Played(platform::LONG p) {
    PortOnly("GetPlayedTimeEx", p);
    return 90000;
  }
  static platform::BOOL Seek(platform::LONG port, platform::DWORD ms) {
    g_calls.push_back(Name("SetPlayedTimeEx") + "(" + std::to_string(port) + "," +
                      std::to_string(ms) + ")");
    return 1;
  }
  // Just short of the end, so that cutting to a whole number (0) and rounding (1) give different
  // results.
  static float Pos(platform::LONG p) {
    PortOnly("GetPlayPos", p);
    return 0.97f;
  }
  // The initialisers go by position and must follow the field order of PlayerFunctions. Close and
  // Stop have the same signature, so swapping them would still compile and show only in the log.
  static PlayerFunctions Table() {
    return {Open, Close, Play,      Stop,     Pause,  Fast, Slow,
            Next, Back,  StopSound, FileTime, Played, Seek, Pos};
  }
};

// Puts the mark at byte 20 of a 512-byte block of zeros, the largest size SetKind accepts, so
// detection has to look past the first bytes.
std::vector<std::uint8_t> Marked(const std::string& mark) {
  std::vector<std::uint8_t> data(512, 0);
  std::copy(mark.begin(), mark.end(), data.begin() + 20);
  return data;
}

// Resets the globals before each test, since they outlive the fixture and would carry calls or a
// refusal into the next test.
class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_openResult = 1;
  }
  // Fakes for the libraries whose flags are set (PlayCtrl, DhPlay, NVPlayM4,
  // Mp4Play).
  static std::unique_ptr<CPlayerLibraries> Libraries(bool p, bool d, bool n, bool m) {
    // Slot i holds the fake numbered i + 1, matching the index of kind - 1 that Table uses. A slot
    // left empty stands for a library that did not load.
    CPlayerLibraries::Tables tables;
    if (p) tables[0] = Fake<1>::Table();
    if (d) tables[1] = Fake<2>::Table();
    if (n) tables[2] = Fake<3>::Table();
    if (m) tables[3] = Fake<4>::Table();
    return std::make_unique<CPlayerLibraries>(tables);
  }
  int SetKind(CPlayer& player, const std::string& mark) {
    const auto data = Marked(mark);
    return player.SetKind(data.data(), data.size());
  }
};

TEST_F(PlayerTest, KindNeedsItsLibrary) {
  CPlayer player(Libraries(false, true, true, false));
  // PlayCtrl's slot is empty here, so the kind falls back to None, which is 0.
  EXPECT_EQ(SetKind(player, "4HKH"), 0);
  EXPECT_EQ(SetKind(player, "NVM4"), 3);
  EXPECT_EQ(player.Kind(), PlayerKind::NVPlayM4);
  // More than 512 bytes: refused, the kind stays.
  const std::vector<std::uint8_t> big(513, 'D');
  EXPECT_EQ(player.SetKind(big.data(), big.size()), 0);
  EXPECT_EQ(player.Kind(), PlayerKind::NVPlayM4);
  // The refusal before did not block the player: a block of the right size changes the kind again.
  EXPECT_EQ(SetKind(player, "DAHUA"), 2);
}

TEST_F(PlayerTest, OperationsGoToTheChosenLibraryOnPortOne) {
  // With all four libraries present, a call sent to the wrong one would appear in the log under
  // another number.
  CPlayer player(Libraries(true, true, true, true));
  SetKind(player, "DAHUA");
  // The doubled backslash must reach the library as it stands; the player does not tidy the path.
  ASSERT_EQ(player.Open("D:\\a\\\\b.mp4", 77), 1);
  EXPECT_EQ(player.State(), PlayerState::Open);
  EXPECT_EQ(player.DisplayWindow(), 77u);
  player.Play(77);
  player.Pause(1);
  // A repeated pause is passed on, not filtered: the log below holds "2.Pause(1,1)" twice.
  player.Pause(1);
  player.Pause(0);
  player.Play(77);
  player.Fast();
  player.Slow();
  player.NextFrame();
  player.PreviousFrame();
  EXPECT_EQ(player.GetFileTime(), 1800u);
  EXPECT_EQ(player.GetPlayedTime(), 90000u);
  player.Seek(900000);
  // The fake reports 0.97, which is cut to 0.
  EXPECT_EQ(player.GetPlayPos(), 0);
  player.StopSound();
  EXPECT_THAT(
      g_calls,
      ElementsAre("2.OpenFile(1,D:\\a\\\\b.mp4)", "2.Play(1,77)", "2.Pause(1,1)", "2.Pause(1,1)",
                  "2.Pause(1,0)", "2.Play(1,77)", "2.Fast(1)", "2.Slow(1)", "2.OneByOne(1)",
                  "2.OneByOneBack(1)", "2.GetFileTime(1)", "2.GetPlayedTimeEx(1)",
                  "2.SetPlayedTimeEx(1,900000)", "2.GetPlayPos(1)", "2.StopSound()"));
}

TEST_F(PlayerTest, NothingIsCalledUnlessAFileIsOpen) {
  CPlayer player(Libraries(true, true, true, true));
  SetKind(player, "IMKH");
  EXPECT_EQ(player.Play(5), 0);
  EXPECT_EQ(player.Pause(1), 0);
  EXPECT_EQ(player.Stop(), 0);
  EXPECT_EQ(player.GetFileTime(), 0u);
  // Close without an open file returns 0 and leaves the state alone, so the Open that follows
  // works as usual.
  EXPECT_EQ(player.Close(), 0);
  ASSERT_EQ(player.Open("f", 5), 1);
  EXPECT_EQ(player.Close(), 1);
  EXPECT_EQ(player.State(), PlayerState::Closed);
  // The log holds OpenFile, Stop and CloseFile by now; emptying it lets the last check cover just
  // the calls made after closing.
  g_calls.clear();
  // After a stop the player is closed: play needs a new open.
  EXPECT_EQ(player.Pause(0), 0);
  EXPECT_EQ(player.Play(5), 0);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(PlayerTest, KindNoneOpensWithoutALibraryAndDoesNothing) {
  CPlayer player(Libraries(false, true, true, true));
  SetKind(player, "4HKH");
  ASSERT_EQ(player.Open("f", 5), 1);
  EXPECT_EQ(player.State(), PlayerState::Open);
  EXPECT_EQ(player.Play(5), 0);
  EXPECT_EQ(player.GetFileTime(), 0u);
  EXPECT_EQ(player.Close(), 1);
  // The empty log shows that none of the three libraries present was used in place of the missing
  // one.
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(PlayerTest, RefusedOpenLeavesThePlayerIdle) {
  CPlayer player(Libraries(true, false, false, false));
  SetKind(player, "IMKH");
  // The table and its OpenFile exist, so the 0 from Open comes from the library's own answer.
  g_openResult = 0;
  EXPECT_EQ(player.Open("f", 5), 0);
  EXPECT_EQ(player.State(), PlayerState::Idle);
  EXPECT_EQ(player.Play(5), 0);
  // Neither Stop nor CloseFile follows the refusal, and the Play above did not reach the library.
  EXPECT_THAT(g_calls, ElementsAre("1.OpenFile(1,f)"));
}

TEST_F(PlayerTest, OpeningAgainClosesTheOldFileThroughItsOwnLibrary) {
  CPlayer player(Libraries(true, true, true, true));
  SetKind(player, "IMKH");
  ASSERT_EQ(player.Open("old", 5), 1);
  // Changes the kind for the next file while "old" is still open; Stop and CloseFile must still go
  // to library 1.
  SetKind(player, "NVM4");
  // Set after "old" has opened, so only "new" is refused. The log then shows that the old file is
  // closed before the new one is tried.
  g_openResult = 0;
  EXPECT_EQ(player.Open("new", 5), 0);
  EXPECT_THAT(g_calls,
              ElementsAre("1.OpenFile(1,old)", "1.Stop(1)", "1.CloseFile(1)", "3.OpenFile(1,new)"));
}

TEST_F(PlayerTest, MissingFunctionsReturnZero) {
  CPlayerLibraries::Tables tables;
  // The slot is filled but its entries are null: the library loaded and lacks the functions.
  tables[0] = PlayerFunctions{};
  tables[0]->openFile = Fake<1>::Open;
  CPlayer player(std::make_unique<CPlayerLibraries>(tables));
  SetKind(player, "4MSH");
  ASSERT_EQ(player.Open("f", 5), 1);
  EXPECT_EQ(player.Play(5), 0);
  EXPECT_EQ(player.GetPlayPos(), 0);
  // Close reports success although neither stop nor closeFile is bound.
  EXPECT_EQ(player.Close(), 1);
  // CPlayerLibraries copied the tables, so this changes only the second player's set. Without
  // OpenFile a kind that has a library cannot open, unlike kind None.
  tables[0]->openFile = nullptr;
  CPlayer unbound(std::make_unique<CPlayerLibraries>(tables));
  SetKind(unbound, "4MSH");
  EXPECT_EQ(unbound.Open("f", 5), 0);
}

// The real libraries, loaded the way the program loads them.
TEST(PlayerLibrariesTest, LoadsEachLibraryFromTheFolder) {
  CPlayerLibraries libraries(RECOLTA_PROGRAM_FOLDER);
  for (PlayerKind kind :
       {PlayerKind::PlayCtrl, PlayerKind::DhPlay, PlayerKind::NVPlayM4, PlayerKind::Mp4Play}) {
    const PlayerFunctions* f = libraries.Table(kind);
    // ASSERT ends the test here, before the null table would be dereferenced below.
    ASSERT_NE(f, nullptr) << PlayerLibraryFile(kind);
    EXPECT_NE(f->openFile, nullptr);
    EXPECT_NE(f->previousFrame, nullptr);
    EXPECT_NE(f->getPlayPos, nullptr);
  }
  EXPECT_EQ(libraries.Table(PlayerKind::None), nullptr);
}

// What a process started with LD_LIBRARY_PATH set to searchFolder loads
// from folder, as "<file> <OpenFile bound>" lines.
std::string LoadedInAProcessOfItsOwn(const std::string& searchFolder, const std::string& folder) {
  // An assignment in front of the command sets the variable for the probe alone; this process
  // keeps its own search path.
  const std::string command =
      "LD_LIBRARY_PATH='" + searchFolder + "' '" + PLAYER_LIBRARIES_PROBE + "' '" + folder + "'";
  std::FILE* probe = popen(command.c_str(), "r");
  if (probe == nullptr) return "(not started)";
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, probe) != nullptr) out += buffer;
  // A probe that exits with anything but 0 gets "(failed)" added, so its output cannot match the
  // expected lines.
  return pclose(probe) == 0 ? out : out + "(failed)";
}

// A library missing from the folder is loaded by its bare name through the
// system's library search: LD_LIBRARY_PATH first (here a PlayCtrl build
// under dhplay's name, so it binds no PLAY_ functions), then the run path,
// which for this build is the folder of the platform library and the real
// player libraries.
TEST(PlayerLibrariesTest, ALibraryMissingFromTheFolderIsFoundByTheLibrarySearch) {
  platform::testing::TestFolder search;
  std::filesystem::copy_file(std::string(RECOLTA_PROGRAM_FOLDER) + "/libPlayCtrl.so",
                             search.Sub("libdhplay.so"));
  platform::testing::TestFolder folder;
  std::filesystem::copy_file(std::string(RECOLTA_PROGRAM_FOLDER) + "/libNVPlayM4.so",
                             folder.Sub("libNVPlayM4.so"));
  // Only NVPlayM4 comes from the folder given. The file found as dhplay loads, which gives it a
  // line, but exports PlayM4_ names, hence the 0.
  EXPECT_EQ(LoadedInAProcessOfItsOwn(search.Path(), folder.Path()),
            "PlayCtrl.dll 1\ndhplay.dll 0\nNVPlayM4.dll 1\nZRA_MP4Play.dll 1\n");
}

// The program folder is not where a bare name is looked for: what lies there
// under a library's name does not stand in for the library.
TEST(PlayerLibrariesTest, TheProgramFolderIsNotSearchedForABareName) {
  platform::testing::TestProgramFolder program;
  program.Write("libNVPlayM4.so", "not a library");
  platform::testing::TestFolder elsewhere;
  // The folder is empty, so each library is looked for by its bare name. Had the text file been
  // picked up, NVPlayM4 would have failed to load and its table would be null.
  CPlayerLibraries libraries(elsewhere.Path());
  const PlayerFunctions* table = libraries.Table(PlayerKind::NVPlayM4);
  ASSERT_NE(table, nullptr);
  EXPECT_NE(table->openFile, nullptr);
}

TEST(PlayerLibrariesTest, ALibraryThatCannotBeLoadedIsMissing) {
  platform::testing::TestFolder folder;
  // The file exists, so Load uses its full path and does not turn to the bare name when loading
  // fails. The kind therefore ends as None, even where the library search could find a real
  // PlayCtrl.
  folder.Write("libPlayCtrl.so", "not a library");
  for (const char* name : {"libdhplay.so", "libNVPlayM4.so", "libZRA_MP4Play.so"}) {
    std::filesystem::copy_file(std::string(RECOLTA_PROGRAM_FOLDER) + "/" + name, folder.Sub(name));
  }
  CPlayer player(std::make_unique<CPlayerLibraries>(folder.Path()));
  std::vector<std::uint8_t> data(512, 0);
  // Here the mark stands at the very start of the block.
  std::copy_n("4HKH", 4, data.begin());
  EXPECT_EQ(player.SetKind(data.data(), data.size()), 0);
  std::copy_n("NVM4", 4, data.begin());
  EXPECT_EQ(player.SetKind(data.data(), data.size()), 3);
}

}  // namespace
}  // namespace player
