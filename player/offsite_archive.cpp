/*
 * Lists an S3 bucket level by level and keeps fetched recordings in a local cache folder. Servers,
 * Channels and Recordings go through Below, which lists one level under a prefix; the prefix in an
 * entry it returns is the input for the next level, and in the end for Fetch. Calls run on the
 * caller's thread and block until the store answers or times out. A failed listing in Below or a
 * failed Fetch returns an empty result and leaves the reason in lastError_, which both clear at
 * their start.
 */
#include "player/offsite_archive.h"

#include <algorithm>
#include <filesystem>

#include "offsite/digest.h"
#include "offsite/object_key.h"
#include "offsite/offsite_config.h"
#include "persistence/sqlite_db.h"
#include "platform/file_replacement.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "player/archive_search.h"
#include "player/own_files.h"
#include "program_folder/config_database.h"
#include "program_folder/language_folder.h"

namespace player {

namespace fs = std::filesystem;

namespace {

// The last level of a key or prefix, without its '/'.
std::string LastLevel(std::string text) {
  // "a/b/Lobby/" loses its last slash and gives "Lobby". In a text without a slash rfind returns
  // npos, npos + 1 wraps to 0, and the whole text is returned.
  if (!text.empty() && text.back() == '/') text.pop_back();
  return text.substr(text.rfind('/') + 1);
}

void SortListed(std::vector<OffsiteEntry>* entries) {
  std::sort(entries->begin(), entries->end(), [](const OffsiteEntry& a, const OffsiteEntry& b) {
    return ListedBefore(a.shown, b.shown);
  });
}

}  // namespace

OffsiteArchive::OffsiteArchive(offsite::S3Endpoint endpoint, std::string cacheFolder,
                               std::uint64_t cacheBytes)
    : client_(std::make_unique<offsite::S3Client>(std::move(endpoint))),
      cacheFolder_(std::move(cacheFolder)),
      cacheBytes_(cacheBytes) {
  client_->SetTimeouts({.connectSeconds = 10, .lowSpeedSeconds = 30});
}

OffsiteArchive::~OffsiteArchive() = default;

std::vector<OffsiteEntry> OffsiteArchive::Below(const std::string& prefix, bool folders) {
  lastError_.clear();
  offsite::S3Listing listing;
  // The "/" delimiter makes the store group the keys: deeper levels come back as prefixes, keys
  // directly at this level as objects.
  const offsite::S3Result result = client_->List(prefix, "/", &listing);
  if (!result.Ok()) {
    lastError_ = result.Describe();
    return {};
  }
  std::vector<OffsiteEntry> entries;
  if (folders) {
    for (const std::string& below : listing.prefixes)
      entries.push_back({LastLevel(below), LastLevel(below), below, 0});
  } else {
    for (const offsite::S3Object& object : listing.objects)
      entries.push_back({LastLevel(object.key), LastLevel(object.key), object.key, object.size});
  }
  SortListed(&entries);
  return entries;
}

std::vector<OffsiteEntry> OffsiteArchive::Servers(const std::string& day) {
  std::vector<OffsiteEntry> servers;
  for (const OffsiteEntry& host : Below("", true)) {
    for (OffsiteEntry server : Below(offsite::DayPrefix(host.name, day), true)) {
      server.shown = server.name + " (" + host.name + ")";
      servers.push_back(server);
    }
  }
  // Below sorted the servers of one host at a time and by bare name, so the merged list has to be
  // sorted again by the new shown text.
  SortListed(&servers);
  return servers;
}

std::vector<OffsiteEntry> OffsiteArchive::Channels(const OffsiteEntry& server) {
  return Below(server.prefix, true);
}

std::vector<OffsiteEntry> OffsiteArchive::Recordings(const OffsiteEntry& channel) {
  return Below(channel.prefix, false);
}

std::string OffsiteArchive::Fetch(const OffsiteEntry& recording) {
  lastError_.clear();
  // One cache file per key: its name is the key's hash, with the recording's
  // own name after it for the player's sake.
  const std::string name =
      offsite::Sha256Hex(recording.prefix).substr(0, 32) + "-" + recording.name;
  const fs::path cached = fs::path(cacheFolder_) / name;
  std::error_code error;
  // A cached copy counts when its size matches; for a missing file file_size sets error. The new
  // write time marks the copy as just used, which is what TrimCache sorts by.
  if (fs::file_size(cached, error) == recording.size && !error) {
    fs::last_write_time(cached, fs::file_time_type::clock::now(), error);
    return cached.string();
  }
  fs::create_directories(cacheFolder_, error);
  TrimCache(recording.size);
  // A cache: a power cut may cost a file, which is fetched again.
  platform::FileReplacement out(cached.string(), {platform::Durability::kCached});
  // A 20 MiB recording is read as 8, 8 and 4 MiB at offsets 0, 8 and 16 MiB. An empty one skips
  // the loop and goes straight to Commit.
  for (std::uint64_t offset = 0; offset < recording.size; offset += kRangeBytes) {
    const std::uint64_t length = std::min(kRangeBytes, recording.size - offset);
    const offsite::S3Result part = client_->GetObject(recording.prefix, offset, length);
    // A short part would shift the bytes after it, so it counts as a failure, and returning here
    // skips the Commit.
    if (!part.Ok() || part.body.size() != length) {
      lastError_ = part.Ok() ? "short answer for " + recording.prefix : part.Describe();
      return {};
    }
    if (!out.Write(part.body)) break;
  }
  if (const platform::ReplaceResult stored = out.Commit(); !stored.Ok()) {
    lastError_ = "cannot write the cache folder " + cacheFolder_ + " (" + stored.Describe() + ")";
    return {};
  }
  return cached.string();
}

void OffsiteArchive::TrimCache(std::uint64_t incoming) {
  struct Cached {
    fs::path path;
    fs::file_time_type used;
    std::uint64_t size;
  };
  std::vector<Cached> files;
  std::uint64_t total = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(cacheFolder_, error)) {
    if (!entry.is_regular_file()) continue;
    files.push_back({entry.path(), entry.last_write_time(), entry.file_size()});
    total += files.back().size;
  }
  std::sort(files.begin(), files.end(),
            [](const Cached& a, const Cached& b) { return a.used < b.used; });
  // With a limit of 100, cached files of 40 (older) and 50, and 30 incoming, the sum is 120: the
  // 40 goes, 80 fits, and the loop ends. A recording larger than the limit makes the loop go
  // through all the files and is still fetched.
  for (const Cached& file : files) {
    if (total + incoming <= cacheBytes_) break;
    fs::remove(file.path, error);
    total -= file.size;
  }
}

std::unique_ptr<OffsiteArchive> OpenConfiguredOffsite() {
  const std::string file =
      program_folder::ConfigDatabaseFile(program_folder::Resources().languageFolder);
  if (!platform::FileExists(file)) return nullptr;
  offsite::OffsiteConfig config;
  std::string problem;
  if (!offsite::LoadOffsiteConfig(persistence::ToDatabasePath(file), &config, &problem) ||
      !config.enabled || !offsite::ConfigProblem(config).empty())
    return nullptr;
  return std::make_unique<OffsiteArchive>(
      config.Endpoint(),
      platform::MapPath(OwnFilePath("OffsiteCache", platform::UserFolderKind::kCache)), 2ull << 30);
}

}  // namespace player
