/*
 * Runs the file layer on real folders, through a drive D that the fixture maps to a test folder.
 * The calls under test take "D:\\" paths, while disk_ prepares and checks the same files by host
 * path, past the layer. Covered are reading and writing, the refusal to delete or move a file
 * being written, links and names with backslashes, modes under different umasks, and threads that
 * still write while the process exits. Error codes are checked straight after the call that
 * failed, as a later failure overwrites them.
 */
#include "platform/files.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "platform/testing/exits_cleanly.h"
#include "platform/testing/test_folder.h"

namespace platform {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  // Has to come before the first "D:" path of a test, which means nothing without the map.
  void SetUp() override { program_.Write("Drives.ini", "[Drives]\nD=" + disk_.Path() + "\n"); }

  // Deletes a tree the way callers of this layer do: file by file, then the
  // emptied folders. Stops at the first failure.
  static bool DeleteTree(const std::string& folder) {
    // The listing is complete before the first delete, so removing entries cannot disturb it. A
    // link is not reported as a directory and is deleted itself, not descended into.
    for (const DirEntry& entry : ListDirectory(folder)) {
      std::string path = folder + "\\" + entry.name;
      if (!(entry.isDirectory ? DeleteTree(path) : DeleteFile(path))) return false;
    }
    return RemoveDirectory(folder);
  }

  testing::TestFolder disk_;
  testing::TestProgramFolder program_;
};

TEST_F(FilesTest, WriteSeekReadTruncate) {
  File file;
  ASSERT_TRUE(file.Open("D:\\clip.mp4", File::Mode::Create));
  ASSERT_TRUE(file.Write("0123456789", 10));
  EXPECT_EQ(file.Size(), 10);
  // Four back from the end of ten bytes is position 6, so the 16-byte read below returns just
  // "6789".
  EXPECT_EQ(file.Seek(-4, File::Origin::End), 6);
  char buffer[16] = {};
  EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 4);
  // The buffer was zeroed, which gives the four bytes read their terminator.
  EXPECT_STREQ(buffer, "6789");
  EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 0);
  EXPECT_EQ(file.Seek(2, File::Origin::Begin), 2);
  // Relative to the 2 set just before: 2 + 3 = 5.
  EXPECT_EQ(file.Seek(3, File::Origin::Current), 5);
  ASSERT_TRUE(file.Truncate(3));
  EXPECT_EQ(file.Size(), 3);
  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(file.Close());

  // The name differs in case from the one created, and the path still has to find it.
  ASSERT_TRUE(file.Open("D:\\CLIP.MP4", File::Mode::Read));
  EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 3);
  EXPECT_FALSE(file.Write("x", 1));  // read only
  file.Close();

  ASSERT_TRUE(file.Open("D:\\clip.mp4", File::Mode::ReadWrite));
  EXPECT_EQ(file.Size(), 3);  // not truncated
  file.Close();
  ASSERT_TRUE(file.Open("D:\\clip.mp4", File::Mode::Create));
  EXPECT_EQ(file.Size(), 0);  // truncated
}

TEST_F(FilesTest, OpenFailures) {
  File file;
  EXPECT_FALSE(file.Open("D:\\missing.mp4", File::Mode::Read));
  EXPECT_EQ(GetLastError(), ENOENT);
  EXPECT_FALSE(file.Open("D:\\missing.mp4", File::Mode::ReadWrite));
  // Create makes the file but not the folder above it.
  EXPECT_FALSE(file.Open("D:\\no\\folder.mp4", File::Mode::Create));
  EXPECT_FALSE(file.IsOpen());
  // A null buffer does no harm here, as Read returns on the closed descriptor before using it.
  EXPECT_EQ(file.Read(nullptr, 0), -1);
  EXPECT_EQ(file.Size(), -1);
}

TEST_F(FilesTest, FileOpenForWritingCannotBeDeleted) {
  ASSERT_TRUE(CreateDirectory("D:\\day"));
  for (File::Mode mode : {File::Mode::Create, File::Mode::ReadWrite}) {
    // The Create round deletes its file at the end, and ReadWrite needs one that exists.
    if (mode == File::Mode::ReadWrite) disk_.Write("day/a.mp4", "data");
    File writer;
    ASSERT_TRUE(writer.Open("D:\\day\\a.mp4", mode));
    EXPECT_FALSE(DeleteFile("D:\\day\\a.mp4"));
    EXPECT_EQ(GetLastError(), EBUSY);
    EXPECT_FALSE(DeleteFile("D:\\DAY\\A.MP4"));  // another spelling, the same file
    EXPECT_TRUE(FileExists("D:\\day\\a.mp4"));

    // writer is left closed, so its destructor at the end of the round does not touch the entry
    // that moved now answers for.
    File moved(std::move(writer));  // the moved-to object holds it now
    EXPECT_FALSE(DeleteFile("D:\\day\\a.mp4"));
    moved.Close();
    EXPECT_TRUE(DeleteFile("D:\\day\\a.mp4"));
    EXPECT_FALSE(FileExists("D:\\day\\a.mp4"));
  }
}

TEST_F(FilesTest, MoveFileNeitherReplacesNorMovesAFileBeingWritten) {
  disk_.Write("old.mp4", "kept");
  File writer;
  ASSERT_TRUE(writer.Open("D:\\~piece.partial", File::Mode::Create));
  ASSERT_TRUE(writer.Write("new", 3));
  // The three moves meet the rules one by one: EBUSY while the writer is open, EEXIST once it is
  // closed but the target is taken, and success with a free name.
  EXPECT_FALSE(MoveFile("D:\\~piece.partial", "D:\\piece.mp4"));
  EXPECT_EQ(GetLastError(), EBUSY);
  writer.Close();
  EXPECT_FALSE(MoveFile("D:\\~piece.partial", "D:\\old.mp4"));
  EXPECT_EQ(GetLastError(), EEXIST);
  EXPECT_EQ(disk_.Read("old.mp4"), "kept");
  EXPECT_TRUE(MoveFile("D:\\~piece.partial", "D:\\piece.mp4"));
  EXPECT_EQ(disk_.Read("piece.mp4"), "new");
  EXPECT_FALSE(FileExists("D:\\~piece.partial"));
  EXPECT_FALSE(MoveFile("D:\\missing", "D:\\other"));
}

TEST_F(FilesTest, FileOpenForReadingCanBeDeleted) {
  disk_.Write("r.mp4", "data");
  File reader;
  // Opens for reading are not registered, and Linux itself lets an open file be unlinked.
  ASSERT_TRUE(reader.Open("D:\\r.mp4", File::Mode::Read));
  EXPECT_TRUE(DeleteFile("D:\\r.mp4"));
}

TEST_F(FilesTest, FolderOfAnOpenFileCannotBeRemoved) {
  ASSERT_TRUE(CreateDirectory("D:\\day"));
  File writer;
  ASSERT_TRUE(writer.Open("D:\\day\\a.mp4", File::Mode::Create));
  // Even when the file is unlinked behind the layer's back, its folder stays.
  std::filesystem::remove(disk_.Sub("day/a.mp4"));
  // The folder is empty on disk now, so rmdir alone would succeed. The refusal can come only from
  // the folder noted when the file was opened.
  EXPECT_FALSE(RemoveDirectory("D:\\day"));
  EXPECT_EQ(GetLastError(), EBUSY);
  writer.Close();
  EXPECT_TRUE(RemoveDirectory("D:\\day"));
}

TEST_F(FilesTest, TreeDeleteStopsAtTheFileBeingWritten) {
  disk_.Write("20240101/srv/1/done.mp4", "x");
  ASSERT_TRUE(CreateDirectory("D:\\20240101\\srv\\2"));
  File writer;
  ASSERT_TRUE(writer.Open("D:\\20240101\\srv\\2\\open.mp4", File::Mode::Create));
  ASSERT_TRUE(writer.Write("abc", 3));

  // Whether done.mp4 is already gone depends on the order of the listing, so just the open file is
  // checked afterwards.
  EXPECT_FALSE(DeleteTree("D:\\20240101"));
  EXPECT_TRUE(FileExists("D:\\20240101\\srv\\2\\open.mp4"));
  // The failed tree delete must leave the writer working.
  EXPECT_TRUE(writer.Write("def", 3));
  writer.Close();
  EXPECT_TRUE(DeleteTree("D:\\20240101"));
  EXPECT_FALSE(PathExists("D:\\20240101"));
}

TEST_F(FilesTest, DirectoriesAndExistence) {
  EXPECT_TRUE(CreateDirectory("D:\\a"));
  EXPECT_FALSE(CreateDirectory("D:\\a"));
  EXPECT_EQ(GetLastError(), EEXIST);
  // The parent "x" does not exist and is not created along the way.
  EXPECT_FALSE(CreateDirectory("D:\\x\\y"));  // one level only
  disk_.Write("a/f.txt", "12345");
  EXPECT_FALSE(RemoveDirectory("D:\\a"));  // not empty

  struct Case {
    const char* path;
    bool file, folder, any;
  } cases[] = {
      {"D:\\a", false, true, true},
      {"D:\\a\\f.txt", true, false, true},
      {"D:\\A\\F.TXT", true, false, true},
      {"D:\\a\\none", false, false, false},
  };
  // Each path is put to all three questions, so a folder must also fail as a file and the other
  // way round.
  for (const Case& c : cases) {
    EXPECT_EQ(FileExists(c.path), c.file) << c.path;
    EXPECT_EQ(DirectoryExists(c.path), c.folder) << c.path;
    EXPECT_EQ(PathExists(c.path), c.any) << c.path;
  }
  EXPECT_FALSE(DeleteFile("D:\\a"));  // a folder is no file
  EXPECT_TRUE(DeleteFile("D:\\a\\f.txt"));
  EXPECT_FALSE(DeleteFile("D:\\a\\f.txt"));
  EXPECT_EQ(GetLastError(), ENOENT);
  EXPECT_TRUE(RemoveDirectory("D:\\a"));
}

TEST_F(FilesTest, ListDirectoryInFileSystemOrderWith64BitSizes) {
  for (const char* name : {"b.mp4", "a.mp4", "c.mp4", "e.mp4"}) disk_.Write(name, "xy");
  ASSERT_TRUE(CreateDirectory("D:\\sub"));
  File big;
  ASSERT_TRUE(big.Open("D:\\big.mp4", File::Mode::Create));
  // 5 GiB does not fit in 32 bits; a size cut to 32 bits would show as 1 GiB.
  const std::uint64_t fiveGiB = 5ull << 30;
  // Sets the length without writing data, so the test needs no 5 GiB of disk.
  ASSERT_TRUE(big.Truncate(fiveGiB));  // sparse
  big.Close();

  std::vector<std::string> expected;
  // Reads the folder directly to get the order to expect. Nothing is added or removed between this
  // and ListDirectory.
  DIR* dir = opendir(disk_.Path().c_str());
  ASSERT_NE(dir, nullptr);
  while (dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      expected.push_back(e->d_name);
    }
  }
  closedir(dir);

  std::vector<DirEntry> entries = ListDirectory("D:\\");
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const DirEntry& e : entries) names.push_back(e.name);
  EXPECT_EQ(names, expected);
  for (const DirEntry& e : entries) {
    EXPECT_EQ(e.isDirectory, e.name == "sub") << e.name;
    if (e.name == "big.mp4") {
      EXPECT_EQ(e.size, fiveGiB);
    }
    if (e.name == "a.mp4") {
      EXPECT_EQ(e.size, 2u);
    }
  }
  EXPECT_TRUE(ListDirectory("D:\\missing").empty());
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  // The mask keeps the permission bits and drops the file type. A failed lstat gives 0, which
  // matches none of the expected modes.
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(FilesTest, FoldersAre0750AndFiles0640WhateverTheUmask) {
  // 0 takes nothing away, while 077 would cut 0750 to 0700 and 0640 to 0600. The tags come out in
  // decimal, as "0" and "63".
  for (const mode_t mask : {mode_t{0}, mode_t{077}}) {
    const std::string tag = std::to_string(mask);
    disk_.Write("old" + tag + ".txt", "x");
    // Starts wider than 0640, so the test shows that Create also narrows the mode of a file it
    // truncates.
    chmod(disk_.Sub("old" + tag + ".txt").c_str(), 0666);
    // The umask belongs to the whole process. Results are kept in bools and asserted after it is
    // restored, as a failing ASSERT in between would leave it changed for later tests.
    const mode_t previous = umask(mask);
    const bool made = CreateDirectory("D:\\dir" + tag);
    File created, fresh, replaced;
    const bool opened = created.Open("D:\\dir" + tag + "\\a.mp4", File::Mode::Create) &&
                        fresh.Open("D:\\dir" + tag + "\\b.mp4", File::Mode::CreateNew) &&
                        replaced.Open("D:\\old" + tag + ".txt", File::Mode::Create);
    Directory dir;
    const bool below = dir.Open("D:\\dir" + tag) && dir.CreateDirectory("sub");
    umask(previous);
    ASSERT_TRUE(made && opened && below) << tag;
    EXPECT_EQ(ModeOf(disk_.Sub("dir" + tag)), 0750u) << tag;
    EXPECT_EQ(ModeOf(disk_.Sub("dir" + tag + "/sub")), 0750u) << tag;
    EXPECT_EQ(ModeOf(disk_.Sub("dir" + tag + "/a.mp4")), 0640u) << tag;
    EXPECT_EQ(ModeOf(disk_.Sub("dir" + tag + "/b.mp4")), 0640u) << tag;
    EXPECT_EQ(ModeOf(disk_.Sub("old" + tag + ".txt")), 0640u) << tag;
  }
}

TEST_F(FilesTest, NoOpenFollowsALink) {
  disk_.Write("target.txt", "precious");
  std::filesystem::create_symlink(disk_.Sub("target.txt"), disk_.Sub("link.mp4"));
  // If Create followed this link it would make missing.txt, which the last check would notice.
  std::filesystem::create_symlink(disk_.Sub("missing.txt"), disk_.Sub("dangling.mp4"));
  for (File::Mode mode :
       {File::Mode::Read, File::Mode::ReadWrite, File::Mode::Create, File::Mode::CreateNew}) {
    for (const char* path : {"D:\\link.mp4", "D:\\dangling.mp4"}) {
      File file;
      EXPECT_FALSE(file.Open(path, mode)) << path << " mode " << static_cast<int>(mode);
    }
  }
  EXPECT_EQ(disk_.Read("target.txt"), "precious");
  EXPECT_FALSE(std::filesystem::exists(disk_.Sub("missing.txt")));
}

TEST_F(FilesTest, CreateNewRefusesAnExistingName) {
  disk_.Write("piece.partial", "kept");
  File file;
  EXPECT_FALSE(file.Open("D:\\piece.partial", File::Mode::CreateNew));
  EXPECT_EQ(GetLastError(), EEXIST);
  // The refused open must not have truncated the file either.
  EXPECT_EQ(disk_.Read("piece.partial"), "kept");
  ASSERT_TRUE(file.Open("D:\\new.partial", File::Mode::CreateNew));
  EXPECT_TRUE(file.Write("abc", 3));
}

// What a Windows-form path cannot name is not listed by path; a link is
// listed as what it is, not as what it points at.
TEST_F(FilesTest, ListingsTellLinksAndHostileNames) {
  // On Linux this is a single file in "tree" whose name holds backslashes; read as a Windows path
  // it would climb two levels.
  disk_.Write("tree/..\\..\\victim.txt", "x");
  disk_.Write("tree/plain.txt", "x");
  disk_.Write("elsewhere/inside.txt", "x");
  std::filesystem::create_directory_symlink(disk_.Sub("elsewhere"), disk_.Sub("tree/linked"));

  // Collected in a map so that the order of the file system does not matter to the comparison.
  std::map<std::string, bool> byPath;
  for (const DirEntry& e : ListDirectory("D:\\tree")) byPath[e.name] = e.isDirectory;
  EXPECT_EQ(byPath, (std::map<std::string, bool>{{"plain.txt", false}, {"linked", false}}));

  Directory tree;
  ASSERT_TRUE(tree.Open("D:\\tree"));
  std::map<std::string, bool> byHandle;
  for (const DirEntry& e : tree.List()) byHandle[e.name] = e.isDirectory;
  // The handle lists the backslash name too, and the link is still no directory.
  EXPECT_EQ(byHandle, (std::map<std::string, bool>{
                          {"plain.txt", false}, {"linked", false}, {"..\\..\\victim.txt", false}}));
}

TEST_F(FilesTest, ADirectoryReachesOnlyItsOwnEntriesByTheirExactNames) {
  disk_.Write("day/Shop/a.mp4", "a");
  disk_.Write("day/..\\outside.txt", "hostile");
  disk_.Write("outside.txt", "precious");
  disk_.Write("elsewhere/b.mp4", "precious");
  std::filesystem::create_directory_symlink(disk_.Sub("elsewhere"), disk_.Sub("day/link"));
  Directory day;
  ASSERT_TRUE(day.Open("D:\\day"));
  Directory below;
  EXPECT_FALSE(below.Open(day, "link"));
  EXPECT_TRUE(GetLastError() == ELOOP || GetLastError() == ENOTDIR) << GetLastError();
  // Without a '/' this passes the name check and is looked up as one literal name, which does not
  // exist.
  EXPECT_FALSE(below.Open(day, "Shop\\..\\.."));
  // These are refused by the name check before the file system is asked, hence EINVAL for each.
  for (const char* name : {"..", ".", "", "Shop/..", "/etc"}) {
    EXPECT_FALSE(below.Open(day, name)) << name;
    EXPECT_EQ(GetLastError(), EINVAL) << name;
    EXPECT_FALSE(day.DeleteFile(name)) << name;
    EXPECT_FALSE(day.RemoveDirectory(name)) << name;
    EXPECT_FALSE(day.Contains(name)) << name;
  }
  ASSERT_TRUE(below.Open(day, "Shop"));
  EXPECT_TRUE(below.Contains("a.mp4"));
  EXPECT_FALSE(below.Contains("A.MP4"));  // exact, unlike paths
  // day is both the parent and the object to reopen. The failure must leave it open, as the calls
  // below go on using it.
  EXPECT_FALSE(day.Open(day, "shop"));

  // Deletes the entry with the backslash in its name, while the outside.txt one level up stays.
  EXPECT_TRUE(day.DeleteFile("..\\outside.txt"));
  EXPECT_EQ(disk_.Read("outside.txt"), "precious");
  EXPECT_TRUE(day.DeleteFile("link"));  // the link, not what it points at
  EXPECT_EQ(disk_.Read("elsewhere/b.mp4"), "precious");
  EXPECT_FALSE(day.DeleteFile("Shop"));
  EXPECT_EQ(GetLastError(), EISDIR);

  File writer;
  ASSERT_TRUE(writer.Open("D:\\day\\Shop\\live.mp4", File::Mode::Create));
  // The file was opened by path and is deleted through a handle; device and inode are the same, so
  // it is refused.
  EXPECT_FALSE(below.DeleteFile("live.mp4"));
  EXPECT_EQ(GetLastError(), EBUSY);
  EXPECT_TRUE(below.DeleteFile("a.mp4"));
  EXPECT_FALSE(day.RemoveDirectory("Shop"));
  // The folder is not empty either, but the registry is asked before the removal is tried, so the
  // error is EBUSY.
  EXPECT_EQ(GetLastError(), EBUSY);
  writer.Close();
  EXPECT_TRUE(below.DeleteFile("live.mp4"));
  EXPECT_TRUE(day.RemoveDirectory("Shop"));
  // Shop, the link and the backslash name were all that "day" held.
  EXPECT_TRUE(day.List().empty());
}

TEST_F(FilesTest, DeletesFromOtherThreadsFailWhileWriting) {
  File writer;
  ASSERT_TRUE(writer.Open("D:\\busy.mp4", File::Mode::Create));
  std::atomic<bool> writing{true};
  std::atomic<int> deleted{0};
  std::vector<std::thread> deleters;
  deleters.reserve(3);
  for (int i = 0; i < 3; ++i) {
    deleters.emplace_back([&] {
      // The threads keep trying until the flag drops, so the attempts overlap with the writes
      // below.
      while (writing) {
        if (DeleteFile("D:\\busy.mp4")) ++deleted;
        std::this_thread::yield();
      }
    });
  }
  char block[4096] = {};
  for (int i = 0; i < 500; ++i) ASSERT_TRUE(writer.Write(block, sizeof(block)));
  // Other writers come and go meanwhile; only busy.mp4 stays held.
  for (int i = 0; i < 50; ++i) {
    File other;
    // Closed again at the end of each round, so entries are added and erased around the one for
    // busy.mp4, which must survive.
    ASSERT_TRUE(other.Open("D:\\other.mp4", File::Mode::Create));
  }
  writing = false;
  for (std::thread& t : deleters) t.join();
  EXPECT_EQ(deleted, 0);
  // Every block arrived: 500 * 4096 = 2,048,000 bytes.
  EXPECT_EQ(writer.Size(), 500 * 4096);
  // With the writer closed the same delete has to succeed, which shows that the refusals came from
  // the open file.
  writer.Close();
  EXPECT_TRUE(DeleteFile("D:\\busy.mp4"));
}

TEST_F(FilesTest, WritersThatRunWhileTheProcessExitsAreSafe) {
  // Through the drive map, as the backup worker's files go.
  EXPECT_TRUE(testing::ExitsCleanly([] {
    for (int t = 0; t < 2; ++t) {
      // Each thread owns a copy of its path, as the loop variable is gone while the detached
      // thread runs on.
      std::thread([path = "D:\\w" + std::to_string(t) + ".mp4"] {
        while (true) {
          // Opened and closed in each round, so the registry is in constant use when the process
          // exits.
          File file;
          if (file.Open(path, File::Mode::Create)) file.Write("x", 1);
        }
      }).detach();
    }
    // Gives the threads time to get into their loops before the function returns and the exit
    // begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }));
}

}  // namespace
}  // namespace platform
