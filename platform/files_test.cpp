#include "platform/files.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/testing/exits_cleanly.h"
#include "platform/testing/test_folder.h"

namespace platform {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override { program_.Write("Drives.ini", "[Drives]\nD=" + disk_.Path() + "\n"); }

  // Deletes a tree the way callers of this layer do: file by file, then the
  // emptied folders. Stops at the first failure.
  static bool DeleteTree(const std::string& folder) {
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
  EXPECT_EQ(file.Seek(-4, File::Origin::End), 6);
  char buffer[16] = {};
  EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 4);
  EXPECT_STREQ(buffer, "6789");
  EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 0);
  EXPECT_EQ(file.Seek(2, File::Origin::Begin), 2);
  EXPECT_EQ(file.Seek(3, File::Origin::Current), 5);
  ASSERT_TRUE(file.Truncate(3));
  EXPECT_EQ(file.Size(), 3);
  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(file.Close());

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
  EXPECT_FALSE(file.Open("D:\\no\\folder.mp4", File::Mode::Create));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Read(nullptr, 0), -1);
  EXPECT_EQ(file.Size(), -1);
}

TEST_F(FilesTest, FileOpenForWritingCannotBeDeleted) {
  ASSERT_TRUE(CreateDirectory("D:\\day"));
  for (File::Mode mode : {File::Mode::Create, File::Mode::ReadWrite}) {
    if (mode == File::Mode::ReadWrite) disk_.Write("day/a.mp4", "data");
    File writer;
    ASSERT_TRUE(writer.Open("D:\\day\\a.mp4", mode));
    EXPECT_FALSE(DeleteFile("D:\\day\\a.mp4"));
    EXPECT_EQ(GetLastError(), EBUSY);
    EXPECT_FALSE(DeleteFile("D:\\DAY\\A.MP4"));  // another spelling, the same file
    EXPECT_TRUE(FileExists("D:\\day\\a.mp4"));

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
  ASSERT_TRUE(reader.Open("D:\\r.mp4", File::Mode::Read));
  EXPECT_TRUE(DeleteFile("D:\\r.mp4"));
}

TEST_F(FilesTest, FolderOfAnOpenFileCannotBeRemoved) {
  ASSERT_TRUE(CreateDirectory("D:\\day"));
  File writer;
  ASSERT_TRUE(writer.Open("D:\\day\\a.mp4", File::Mode::Create));
  // Even when the file is unlinked behind the layer's back, its folder stays.
  std::filesystem::remove(disk_.Sub("day/a.mp4"));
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

  EXPECT_FALSE(DeleteTree("D:\\20240101"));
  EXPECT_TRUE(FileExists("D:\\20240101\\srv\\2\\open.mp4"));
  EXPECT_TRUE(writer.Write("def", 3));
  writer.Close();
  EXPECT_TRUE(DeleteTree("D:\\20240101"));
  EXPECT_FALSE(PathExists("D:\\20240101"));
}

TEST_F(FilesTest, DirectoriesAndExistence) {
  EXPECT_TRUE(CreateDirectory("D:\\a"));
  EXPECT_FALSE(CreateDirectory("D:\\a"));
  EXPECT_EQ(GetLastError(), EEXIST);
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
  const std::uint64_t fiveGiB = 5ull << 30;
  ASSERT_TRUE(big.Truncate(fiveGiB));  // sparse
  big.Close();

  std::vector<std::string> expected;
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
    if (e.name == "big.mp4") EXPECT_EQ(e.size, fiveGiB);
    if (e.name == "a.mp4") EXPECT_EQ(e.size, 2u);
  }
  EXPECT_TRUE(ListDirectory("D:\\missing").empty());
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
    ASSERT_TRUE(other.Open("D:\\other.mp4", File::Mode::Create));
  }
  writing = false;
  for (std::thread& t : deleters) t.join();
  EXPECT_EQ(deleted, 0);
  EXPECT_EQ(writer.Size(), 500 * 4096);
  writer.Close();
  EXPECT_TRUE(DeleteFile("D:\\busy.mp4"));
}

TEST_F(FilesTest, WritersThatRunWhileTheProcessExitsAreSafe) {
  // Through the drive map, as the backup worker's files go.
  EXPECT_TRUE(testing::ExitsCleanly([] {
    for (int t = 0; t < 2; ++t) {
      std::thread([path = "D:\\w" + std::to_string(t) + ".mp4"] {
        while (true) {
          File file;
          if (file.Open(path, File::Mode::Create)) file.Write("x", 1);
        }
      }).detach();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }));
}

}  // namespace
}  // namespace platform
