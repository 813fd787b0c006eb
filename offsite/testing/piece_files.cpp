/*
 * Makes the local pieces a test uploads, and checks what the store then holds of them. WritePiece
 * puts seeded content below a test drive's folder and hands back the Windows-form path;
 * StoredCopyDiffers maps such a path to the host's file and compares it with the object read back.
 */
#include "offsite/testing/piece_files.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "offsite/digest.h"
#include "platform/paths.h"

namespace offsite::testing {

std::string WritePiece(storage::testing::TestDrives& drives, char letter, const std::string& day,
                       const std::string& server, const std::string& channel,
                       const std::string& file, std::uint64_t bytes, unsigned seed) {
  const std::string relative =
      std::string(platform::kBackupTreeFolder) + "/" + day + "/" + server + "/" + channel;
  std::filesystem::create_directories(drives.Folder(letter) / relative);
  std::string content(bytes, '\0');
  // The same seed and size give the same bytes again, without any random source.
  std::uint32_t state = seed * 2654435761u + 1;
  for (char& c : content) {
    state = state * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator repeat after a few steps.
    c = static_cast<char>(state >> 24);
  }
  std::ofstream(drives.Folder(letter) / relative / file, std::ios::binary) << content;
  return std::string(1, letter) + ":\\" + platform::kBackupTreeFolder + "\\" + day + "\\" + server +
         "\\" + channel + "\\" + file;
}

std::string StoredCopyDiffers(S3Client& client, const std::string& key,
                              const std::string& piecePath) {
  std::ifstream in(platform::MapPath(piecePath), std::ios::binary);
  const std::string local((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An empty piece still asks for a length of 1, not 0.
  const S3Result got = client.GetObject(key, 0, std::max<std::uint64_t>(local.size(), 1));
  if (!got.Ok()) return key + ": " + got.Describe();
  if (got.body.size() != local.size()) return key + ": size differs";
  if (Sha256Hex(got.body) != Sha256Hex(local)) return key + ": content differs";
  if (got.Header("x-amz-meta-sha256") != Sha256Hex(local)) return key + ": checksum not carried";
  return {};
}

}  // namespace offsite::testing
