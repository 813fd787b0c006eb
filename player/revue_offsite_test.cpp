// Revue over the offsite bucket of the test cluster: the servers of a day
// under every host prefix, recordings fetched by ranges into a bounded
// cache, and one played from there in the main window.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDate>
#include <QGuiApplication>
#include <QTableWidget>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "offsite/digest.h"
#include "offsite/testing/ceph_test.h"
#include "platform/testing/test_folder.h"
#include "player/display_window.h"
#include "player/offsite_archive.h"
#include "player/revue_dlg.h"
#include "players/testing/test_recording.h"
#include "program_folder/language_folder.h"
#include "program_folder/testing/shipped_language.h"
#include "ui_common/control_ids.h"
#include "ui_common/testing/application.h"

namespace player {
namespace {

namespace fs = std::filesystem;

// Drives the archive first on its own and then through the dialog, against a bucket created for
// each test. The fixture uploads objects under keys of host, day, server, channel and file name,
// and the archive reads them back level by level: servers of a day, channels of a server,
// recordings of a channel. Fetching turns a recording into a local path in a cache folder whose
// byte limit each test picks. The dialog tests call the handlers directly, in the order in which
// each choice feeds the next list.
constexpr int kEnglish = 936;

// Binary mode keeps the bytes exact for comparison. A file that cannot be opened gives an empty
// string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RevueOffsiteTest : public ::testing::Test {
 protected:
  // The bucket must exist before any Put. A fatal assertion here keeps the test body from running.
  void SetUp() override {
    OFFSITE_NEED_CEPH();
    ASSERT_TRUE(
        offsite::testing::CephEndpoint(offsite::testing::FreshBucketName("revue"), &endpoint_));
    client_ = std::make_unique<offsite::S3Client>(endpoint_);
    ASSERT_TRUE(client_->CreateBucket().Ok());
  }
  // A failed upload fails the test but returns only from this helper, so the caller carries on.
  void Put(const std::string& key, const std::string& content) {
    ASSERT_TRUE(client_->PutObject(key, content, offsite::Sha256Hex(content), {}).Ok());
  }
  // Archives of one test share the same cache folder and differ only in their limit.
  std::unique_ptr<OffsiteArchive> Archive(std::uint64_t cacheBytes) {
    return std::make_unique<OffsiteArchive>(endpoint_, folder_.Sub("cache"), cacheBytes);
  }

  offsite::S3Endpoint endpoint_;
  std::unique_ptr<offsite::S3Client> client_;
  platform::testing::TestFolder folder_;
};

TEST_F(RevueOffsiteTest, ServersOfEveryHostAndRecordingsFetchedIntoABoundedCache) {
  // Two full ranges and a short one of 777 bytes, so both the joins and a partial last range are
  // covered.
  std::string big(OffsiteArchive::kRangeBytes * 2 + 777, '\0');
  // The pattern repeats every 253 bytes (0, 31, 62 and so on), so a range put at the wrong offset
  // shows up unless the shift is a multiple of 253.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 % 253);
  Put("site-b/_VIDEO_BACKUP_/20261218/Lobby/CH01/080000-085959-1.mp4", big);
  Put("site-a/_VIDEO_BACKUP_/20261218/Gate/CH02/090000-090959-2.mp4", big.substr(5, 1000));
  // Lies under the day before, so it must not appear among the servers of 20261218.
  Put("site-a/_VIDEO_BACKUP_/20261217/Old/CH01/010000-010959-1.mp4", "old");

  // The large recording fits with 500 bytes to spare; the small one needs 1000, so both cannot
  // stay.
  std::unique_ptr<OffsiteArchive> archive = Archive(big.size() + 500);
  const std::vector<OffsiteEntry> servers = archive->Servers("20261218");
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_EQ(servers[0].shown, "Gate (site-a)");
  EXPECT_EQ(servers[1].shown, "Lobby (site-b)");
  const std::vector<OffsiteEntry> channels = archive->Channels(servers[1]);
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_EQ(channels[0].name, "CH01");
  const std::vector<OffsiteEntry> recordings = archive->Recordings(channels[0]);
  ASSERT_EQ(recordings.size(), 1u);
  EXPECT_EQ(recordings[0].size, big.size());

  const std::string path = archive->Fetch(recordings[0]);
  ASSERT_FALSE(path.empty()) << archive->LastError();
  // Compared as a bool, so a mismatch does not print both recordings.
  EXPECT_TRUE(ReadAll(path) == big);
  // From the cache the second time, whatever the bucket holds now.
  ASSERT_TRUE(client_->DeleteObject(recordings[0].prefix).Ok());
  EXPECT_EQ(archive->Fetch(recordings[0]), path);

  // The next recording does not fit beside it: the one used longest ago goes.
  const OffsiteEntry small = archive->Recordings(archive->Channels(servers[0])[0])[0];
  const std::string smallPath = archive->Fetch(small);
  ASSERT_FALSE(smallPath.empty());
  EXPECT_EQ(ReadAll(smallPath), big.substr(5, 1000));
  EXPECT_FALSE(fs::exists(path));
  // Now neither the cache nor the bucket holds it: the path is empty and LastError gives the
  // reason.
  EXPECT_TRUE(archive->Fetch(recordings[0]).empty());
  EXPECT_FALSE(archive->LastError().empty());
}

TEST_F(RevueOffsiteTest, TheMainWindowListsADayOfTheBucketAndPlaysAPiece) {
  ui_common::testing::EnsureApplication();
  platform::testing::TestProgramFolder program;
  // The language must be in place before the resources are set up, and both before the dialog is
  // built.
  program_folder::testing::UseShippedLanguage(program.Path(), kEnglish);
  ASSERT_TRUE(program_folder::SetUpLanguageResources());
  // The test sets no day in the dialog, so the pieces go under the current one.
  const std::string today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd")).toStdString();
  ASSERT_TRUE(players::testing::WriteRecording(
      folder_.Sub("rec.mp4"), players::testing::NVPlayM4Mark(), {.colours = {0x00FF00}}));
  const std::string recording = ReadAll(folder_.Sub("rec.mp4"));
  // On 20261218 this gives 20261218083000-20261218083002-1.mp4. Both servers get the same name and
  // bytes.
  const std::string name = today + "083000-" + today + "083002-1.mp4";
  Put("site-a/_VIDEO_BACKUP_/" + today + "/Shop/CH01/" + name, recording);
  Put("site-b/_VIDEO_BACKUP_/" + today + "/Depot/CH03/" + name, recording);

  CRevueDlg dlg(
      std::make_unique<CPlayer>(std::make_unique<CPlayerLibraries>(RECOLTA_PROGRAM_FOLDER)),
      RevueTiming{.positionTimerMs = 50});
  // Room for one recording: playing another puts the first out.
  dlg.SetOffsiteArchive(Archive(recording.size() + 100));
  dlg.show();
  auto* disks = static_cast<QComboBox*>(ui_common::GetDlgItem(&dlg, CRevueDlg::IDC_COMBO_DISK));
  // Found by its data, since the label depends on the language; findData gives -1 when the entry
  // is absent.
  const int offsite = disks->findData(QByteArray(CRevueDlg::kOffsiteDisk));
  ASSERT_GE(offsite, 0);
  EXPECT_EQ(disks->itemText(offsite), "Offsite");
  disks->setCurrentIndex(offsite);
  dlg.FillServers();
  auto* servers =
      static_cast<QComboBox*>(ui_common::GetDlgItem(&dlg, CRevueDlg::IDC_COMBO_SVR_NAME));
  ASSERT_EQ(servers->count(), 2);
  // Ordered by the text shown, not by host: Depot of site-b precedes Shop of site-a.
  EXPECT_EQ(servers->itemText(0), "Depot (site-b)");
  EXPECT_EQ(servers->itemText(1), "Shop (site-a)");
  servers->setCurrentIndex(1);
  dlg.FillChannels();
  dlg.OnFind();
  auto* files = static_cast<QTableWidget*>(ui_common::GetDlgItem(&dlg, CRevueDlg::IDC_LIST_FILE));
  ASSERT_EQ(files->rowCount(), 1);
  EXPECT_EQ(files->item(0, 0)->text().toStdString(), name);
  files->selectRow(0);
  dlg.OnDblclkFileList();
  ASSERT_TRUE(dlg.IsPlaying());
  // Playing starts before pictures arrive, so the pixel is read only after ten frames are drawn.
  ASSERT_TRUE(
      ui_common::testing::WaitUntil([&] { return dlg.Display()->FramesDrawn() >= 10; }, 10000));
  // The recording is pure green; the margin below 255 allows for loss in coding and colour
  // conversion.
  EXPECT_GT(qGreen(dlg.Display()->CurrentFrame().pixel(80, 60)), 200);
  ui_common::testing::SaveScreenshot(dlg.grab().toImage(),
                                     "revue_offsite_" + QGuiApplication::platformName());
  dlg.OnStop();

  servers->setCurrentIndex(0);
  dlg.FillChannels();
  dlg.OnFind();
  ASSERT_EQ(files->rowCount(), 1);
  files->selectRow(0);
  dlg.OnDblclkFileList();
  ASSERT_TRUE(dlg.IsPlaying()) << dlg.Display()->Message().toStdString();
  dlg.OnStop();
  std::vector<fs::path> cached;
  for (const auto& entry : fs::directory_iterator(folder_.Sub("cache"))) cached.push_back(entry);
  // Every entry of the folder counts, so a leftover partial file would fail this as well as a
  // second recording.
  ASSERT_EQ(cached.size(), 1u);
  EXPECT_NE(cached[0].filename().string().find(name), std::string::npos);
  EXPECT_EQ(fs::file_size(cached[0]), recording.size());

  // Back to the first one, which went from the cache.
  servers->setCurrentIndex(1);
  // The list is filled while the object still exists, so the row can be selected and the failure
  // comes from the fetch.
  dlg.FillChannels();
  dlg.OnFind();
  files->selectRow(0);

  // Gone from the bucket and from the cache: the display says why.
  ASSERT_TRUE(client_->DeleteObject("site-a/_VIDEO_BACKUP_/" + today + "/Shop/CH01/" + name).Ok());
  fs::remove_all(folder_.Sub("cache"));
  dlg.OnDblclkFileList();
  EXPECT_FALSE(dlg.IsPlaying());
  EXPECT_TRUE(dlg.Display()->Message().startsWith(
      "The recording cannot be fetched from the offsite store: "))
      << dlg.Display()->Message().toStdString();
}

TEST_F(RevueOffsiteTest, ALanguageFileWithoutTheLabelGivesTheEnglishOne) {
  ui_common::testing::EnsureApplication();
  platform::testing::TestProgramFolder program;
  fs::create_directories(program.Sub("English/Backup"));
  // The section has one label but none for the offsite entry, which forces the fallback.
  program.Write("English/Backup/TextRes.ini", "[Revue]\r\nIDC_STATIC_DISK=Disk\r\n");
  ASSERT_TRUE(program_folder::SetUpLanguageResources());
  CRevueDlg dlg(
      std::make_unique<CPlayer>(std::make_unique<CPlayerLibraries>(RECOLTA_PROGRAM_FOLDER)),
      RevueTiming{});
  // Nothing is fetched here, so the limit of 1 MiB plays no part; the archive is set so that the
  // entry is listed.
  dlg.SetOffsiteArchive(Archive(1 << 20));
  auto* disks = static_cast<QComboBox*>(ui_common::GetDlgItem(&dlg, CRevueDlg::IDC_COMBO_DISK));
  const int offsite = disks->findData(QByteArray(CRevueDlg::kOffsiteDisk));
  ASSERT_GE(offsite, 0);
  EXPECT_EQ(disks->itemText(offsite), "Offsite");
}

}  // namespace
}  // namespace player
