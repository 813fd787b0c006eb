// Test helpers: pieces in a backup tree on a test drive, with content that
// differs from piece to piece, and the check that the bucket holds one.
#pragma once

#include <cstdint>
#include <string>

#include "offsite/s3_client.h"
#include "storage/testing/test_drives.h"

namespace offsite::testing {

// Writes bytes of content made from seed to
// <letter>:\_VIDEO_BACKUP_\<day>\<server>\<channel>\<file>; returns that
// Windows-form path.
std::string WritePiece(storage::testing::TestDrives& drives, char letter, const std::string& day,
                       const std::string& server, const std::string& channel,
                       const std::string& file, std::uint64_t bytes, unsigned seed);

// The object at key, read back whole, has the local file's content and
// carries its SHA-256; empty when so, else what differs.
std::string StoredCopyDiffers(S3Client& client, const std::string& key,
                              const std::string& piecePath);

}  // namespace offsite::testing
