/*
 * Carries out the offsite subcommands on the stored configuration, the upload queue and the
 * bucket. RunOffsite picks a function by the first argument, and that function loads the
 * configuration afresh from the database path. Set saves first and asks the store afterwards;
 * Backfill and Verify both walk the drives through LocalPieces and match what they find to the
 * queue by path. Usage errors and failures leave as exceptions, while a returned 1 means the
 * command ran to its end and found a problem.
 */
#include "ctl/offsite_commands.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "ctl/secret_input.h"
#include "offsite/digest.h"
#include "offsite/object_key.h"
#include "offsite/offsite_config.h"
#include "offsite/s3_client.h"
#include "offsite/upload_queue.h"
#include "offsite/upload_worker.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace ctl {

namespace {

using offsite::OffsiteConfig;

OffsiteConfig LoadConfig(const std::string& databasePath) {
  OffsiteConfig config;
  std::string problem;
  if (!offsite::LoadOffsiteConfig(databasePath, &config, &problem))
    throw std::runtime_error(problem);
  return config;
}

// "2026-12-18" or "20261218" -> "20261218"
std::string DayArgument(const std::string& text) {
  std::string day;
  for (const char c : text) {
    if (c != '-') day.push_back(c);
  }
  // Eight digits of fixed width make string order the same as date order, which Backfill relies on
  // when it compares days with >=.
  if (day.size() != 8 || day.find_first_not_of("0123456789") != std::string::npos)
    throw std::invalid_argument("a day is YYYY-MM-DD");
  return day;
}

// Starts from the stored configuration, so an option that is not given keeps its value. The new
// one is saved before the store is asked: a returned 1 means saved, but refused by the store or
// not reachable.
int Set(const std::string& databasePath, const std::vector<std::string>& args, std::istream& in,
        std::ostream& out) {
  OffsiteConfig config = LoadConfig(databasePath);
  // Points into config, so a single lookup both recognises an option and finds the field to write.
  const std::map<std::string, std::string*> texts = {{"--endpoint", &config.endpoint},
                                                     {"--bucket", &config.bucket},
                                                     {"--region", &config.region},
                                                     {"--access-key", &config.accessKeyId},
                                                     {"--prefix", &config.hostPrefix}};
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (option == "--on" || option == "--off") {
      config.enabled = option == "--on";
      continue;
    }
    if (i + 1 >= args.size()) throw std::invalid_argument(option + " needs a value");
    const std::string& value = args[++i];
    if (const auto it = texts.find(option); it != texts.end()) {
      *it->second = value;
    } else if (option == "--secret-file") {
      config.secretKey = ReadSecret(value, in);
    } else if (option == "--retention") {
      // At most six digits, so std::stoi sees 999999 at the largest and cannot overflow; a minus
      // sign fails the digit test.
      if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos ||
          value.size() > 6)
        throw std::invalid_argument("--retention is a number of days (0: keep all)");
      config.retentionDays = std::stoi(value);
    } else {
      throw std::invalid_argument("unknown option " + option);
    }
  }
  // An incomplete configuration may be saved while the copy is off and completed by later calls;
  // switching on demands one without a problem.
  if (config.enabled) {
    const std::string problem = offsite::ConfigProblem(config);
    if (!problem.empty()) throw std::runtime_error(problem + "; nothing saved");
  }
  if (!offsite::SaveOffsiteConfig(databasePath, config))
    throw std::runtime_error("the offsite configuration cannot be saved");
  out << "offsite copy " << (config.enabled ? "on" : "off")
      << " (a running engine takes it within seconds)\n";
  if (!config.enabled) return 0;
  offsite::S3Client client(config.Endpoint());
  client.SetTimeouts({.connectSeconds = 10, .lowSpeedSeconds = 30});
  const offsite::S3Result check = client.CheckBucket();
  if (check.Ok()) {
    out << "the store accepts the keys for bucket " << config.bucket << "\n";
    return 0;
  }
  // Refusals that are mended in different places get their own words: the keys, their rights, the
  // clock or the bucket name. Whatever is left is told as an unreachable store.
  if (check.outcome == offsite::S3Outcome::kCredentials)
    out << "the store refuses the access key and secret: " << check.Describe() << "\n";
  else if (check.outcome == offsite::S3Outcome::kDenied)
    out << "the store denies these keys bucket " << config.bucket << ": " << check.Describe()
        << "\n";
  else if (check.outcome == offsite::S3Outcome::kClockSkew)
    out << "the store refuses this host's clock: " << check.Describe() << "\n";
  else if (check.outcome == offsite::S3Outcome::kNoBucket)
    out << "bucket " << config.bucket << " does not exist: " << check.Describe() << "\n";
  else
    out << "the store cannot be reached now: " << check.Describe() << "\n";
  return 1;
}

// Divides by 1024 until the value is below it: 1536 gives 1.5 KiB, and 1023 stays 1023 B without a
// decimal.
std::string Bytes(std::uint64_t bytes) {
  const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  // The bound of 4 is the index of TiB, the last unit, so 2048 TiB is printed as it is instead of
  // reading past the table.
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof(text), unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
  return text;
}

// Reads the configuration, the queue and the notes kept under the database path and sends nothing
// to the store, so it answers even while the store does not. The settings shown leave out the
// access key and the secret.
int Status(const std::string& databasePath, std::ostream& out) {
  const OffsiteConfig config = LoadConfig(databasePath);
  out << "offsite copy: " << (config.enabled ? "on" : "off") << "\n";
  if (!config.endpoint.empty()) {
    out << "store: " << config.endpoint << " bucket " << config.bucket << " region "
        << config.region << "\n"
        << "host prefix: " << config.hostPrefix << "\n"
        << "retention: "
        << (config.retentionDays > 0 ? std::to_string(config.retentionDays) + " days"
                                     : std::string("none"))
        << "\n";
  }
  const offsite::QueueStatus status = offsite::UploadQueue(databasePath).Status();
  out << "queue: " << status.pending << " pieces, " << Bytes(status.bytesPending) << " pending\n"
      << "copied: " << status.copied << " pieces\n";
  if (status.localGone > 0)
    out << "gone before they were copied: " << status.localGone << " pieces\n";
  std::istringstream absent(offsite::AbsentBackupRoots(databasePath));
  for (std::string root; std::getline(absent, root);) {
    if (!root.empty()) out << "waiting for drive: " << root << " is not there\n";
  }
  std::istringstream waiting(offsite::WaitingOffsiteRequests(databasePath));
  for (std::string line; std::getline(waiting, line);) {
    // Each line is a start time in epoch seconds, a tab and the request; a line without a tab is
    // passed over.
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const long long since = std::atoll(line.substr(0, tab).c_str());
    // A clock set back since the start would give a negative wait, which is shown as 0.
    out << "waiting for the store: " << line.substr(tab + 1) << ", nothing moved for "
        << std::max(0LL, static_cast<long long>(std::time(nullptr)) - since) << " s\n";
  }
  const std::string error = offsite::LastOffsiteError(databasePath);
  out << "last error: " << (error.empty() ? "none" : error) << "\n";
  return 0;
}

int List(const std::string& databasePath, const std::string& day, std::ostream& out) {
  const OffsiteConfig config = LoadConfig(databasePath);
  offsite::S3Client client(config.Endpoint());
  offsite::S3Listing listing;
  const offsite::S3Result result =
      client.List(offsite::DayPrefix(config.hostPrefix, day), "", &listing);
  // Tested before the empty case, so a listing that failed is never told as a day without pieces.
  if (!result.Ok()) throw std::runtime_error("the bucket cannot be listed: " + result.Describe());
  if (listing.objects.empty()) out << "no pieces of " << day << " in the bucket\n";
  for (const offsite::S3Object& object : listing.objects)
    out << object.key << " " << object.size << "\n";
  return 0;
}

// A finished piece on a local drive, as the copy would queue it.
struct LocalPiece {
  std::string path;  // Windows form
  offsite::PieceKey key;
  std::uint64_t size = 0;
};

// Every finished piece of the drive map's backup trees whose day passes the
// filter, in drive, day, server, channel and name order.
std::vector<LocalPiece> LocalPieces(const std::string& hostPrefix,
                                    const std::function<bool(const std::string& day)>& wanted) {
  std::vector<LocalPiece> pieces;
  auto folders = [](const std::string& path) {
    std::vector<std::string> names;
    for (const platform::DirEntry& e : platform::ListDirectory(path))
      if (e.isDirectory) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    return names;
  };
  for (const platform::DriveMapEntry& drive : platform::ReadDriveMap()) {
    const std::string tree = std::string(1, drive.letter) + ":\\_VIDEO_BACKUP_";
    for (const std::string& day : folders(tree)) {
      // Other folders in the tree are skipped before the filter is asked, so wanted sees eight
      // digits and can compare them as a date.
      if (day.size() != 8 || day.find_first_not_of("0123456789") != std::string::npos ||
          !wanted(day))
        continue;
      const std::string dayPath = platform::JoinPath(tree, day);
      for (const std::string& server : folders(dayPath)) {
        const std::string serverPath = platform::JoinPath(dayPath, server);
        for (const std::string& channel : folders(serverPath)) {
          const std::string channelPath = platform::JoinPath(serverPath, channel);
          std::vector<platform::DirEntry> files = platform::ListDirectory(channelPath);
          std::sort(files.begin(), files.end(),
                    [](const auto& a, const auto& b) { return a.name < b.name; });
          // The length test below comes before the compare: it keeps size() - 4 from wrapping
          // round for short names and drops a bare .mp4.
          for (const platform::DirEntry& file : files) {
            // Only final names: a download under way ends in .partial.
            if (file.isDirectory || file.name.size() < 5 ||
                file.name.compare(file.name.size() - 4, 4, ".mp4") != 0)
              continue;
            LocalPiece piece{platform::JoinPath(channelPath, file.name), {}, file.size};
            if (offsite::KeyForPiece(hostPrefix, piece.path, &piece.key))
              pieces.push_back(std::move(piece));
          }
        }
      }
    }
  }
  return pieces;
}

// Queues the local pieces of days from since on that the queue does not
// hold: those backed up before the copy was switched on.
int Backfill(const std::string& databasePath, const std::vector<std::string>& args,
             std::ostream& out) {
  // Left empty without --since, and the empty string sorts before any day, so the filter then lets
  // every day through.
  std::string since;
  if (args.size() == 3 && args[1] == "--since")
    since = DayArgument(args[2]);
  else if (args.size() != 1)
    throw std::invalid_argument("offsite backfill [--since YYYY-MM-DD]");
  const OffsiteConfig config = LoadConfig(databasePath);
  if (!config.enabled)
    throw std::runtime_error("the offsite copy is off: switch it on first (offsite set --on)");
  offsite::UploadQueue queue(databasePath);
  // Paths the queue holds, by day: the queue is read once for each day, not once for each piece.
  std::map<std::string, std::set<std::string>> queuedOfDay;
  int queued = 0, known = 0;
  for (const LocalPiece& piece :
       LocalPieces(config.hostPrefix, [&](const std::string& day) { return day >= since; })) {
    auto [it, fresh] = queuedOfDay.try_emplace(piece.key.day);
    if (fresh) {
      for (const offsite::QueuedPiece& q : queue.PiecesOfDay(piece.key.day))
        it->second.insert(q.path);
    }
    // Copied pieces are in the set as well as pending ones, so a second run queues nothing twice.
    if (it->second.count(piece.path)) {
      ++known;
      continue;
    }
    // A failure ends the run without taking back the pieces added before it; a later run finds
    // them in the queue and counts them as known.
    if (!queue.Add(piece.path, piece.key.key, piece.key.day, piece.size))
      throw std::runtime_error("the queue cannot be written (" + piece.path + ")");
    ++queued;
  }
  out << "queued " << queued << " piece" << (queued == 1 ? "" : "s") << " for the offsite copy ("
      << known << " queued or copied before"
      << (since.empty() ? "" : ", days from " + since + " on") << ")\n";
  return 0;
}

// Joins the queue's pieces of the day with those on the drives, asks the store for each object's
// headers and compares them with a fresh digest of the local file. Missing, unreadable and
// differing pieces make the exit code 1; a local file that is gone does not.
int Verify(const std::string& databasePath, const std::string& day, std::ostream& out) {
  const OffsiteConfig config = LoadConfig(databasePath);
  offsite::S3Client client(config.Endpoint());
  const offsite::UploadTiming timing;
  int bad = 0;
  std::vector<offsite::QueuedPiece> pieces = offsite::UploadQueue(databasePath).PiecesOfDay(day);
  // The day's local pieces too: one backed up before the copy was on was
  // never queued, and is missing all the same.
  std::set<std::string> queuedPaths;
  for (const offsite::QueuedPiece& piece : pieces) queuedPaths.insert(piece.path);
  for (const LocalPiece& local :
       LocalPieces(config.hostPrefix, [&](const std::string& d) { return d == day; })) {
    if (queuedPaths.count(local.path)) continue;
    offsite::QueuedPiece piece;
    piece.path = local.path;
    piece.key = local.key.key;
    pieces.push_back(piece);
  }
  if (pieces.empty()) out << "no pieces of " << day << " on this host's drives nor queued\n";
  for (const offsite::QueuedPiece& piece : pieces) {
    const bool notQueued = !queuedPaths.count(piece.path);
    const offsite::S3Result head = client.HeadObject(piece.key);
    if (!head.Ok()) {
      out << (head.outcome == offsite::S3Outcome::kNotFound ? "missing " : "unreadable ")
          << piece.key
          << (head.outcome == offsite::S3Outcome::kNotFound ? "" : ": " + head.Describe())
          << (notQueued ? " (never queued: recolta-ctl offsite backfill)" : "") << "\n";
      ++bad;
      continue;
    }
    // Asked after the bucket, so a piece gone from both places counts as missing. With the object
    // alone present there is nothing to compare, and its recorded size and digest are shown.
    if (!platform::FileExists(piece.path)) {
      out << "local file gone " << piece.path << " (bucket copy " << head.Header("content-length")
          << " bytes, sha256 " << head.Header("x-amz-meta-sha256") << ")\n";
      continue;
    }
    // The part size the tag was made with, as the worker chose it.
    const std::string etag = head.Header("etag");
    // An S3 tag from a multipart upload ends in a dash and the number of parts, and depends on
    // where the file was split. Without a dash the object went up whole, and UINT64_MAX keeps the
    // file in one part.
    const std::uint64_t partSize =
        etag.find('-') != std::string::npos ? timing.partSize : UINT64_MAX;
    offsite::FileDigest digest;
    if (!offsite::DigestFile(platform::MapPath(piece.path), partSize, &digest)) {
      out << "unreadable local file " << piece.path << "\n";
      ++bad;
      continue;
    }
    // All three must agree: the digest kept in the object's metadata, the length, and the tag the
    // store gave the object.
    const bool same = head.Header("x-amz-meta-sha256") == digest.sha256 &&
                      head.Header("content-length") == std::to_string(digest.size) &&
                      etag == digest.ExpectedETag();
    out << (same ? "ok " : "differs ") << piece.key << "\n";
    if (!same) ++bad;
  }
  return bad == 0 ? 0 : 1;
}

}  // namespace

bool OffsiteCommandWrites(const std::vector<std::string>& args) {
  return !args.empty() && (args[0] == "set" || args[0] == "backfill");
}

// Commands with a fixed number of arguments are matched on the count too, so a status with an
// extra word ends at the last throw. Set and Backfill check their own arguments, and a day is
// checked before its command starts.
int RunOffsite(const std::string& databasePath, const std::vector<std::string>& args,
               std::istream& in, std::ostream& out) {
  if (args.empty())
    throw std::invalid_argument("offsite needs set, status, list, verify or backfill");
  if (args[0] == "set") return Set(databasePath, args, in, out);
  if (args[0] == "status" && args.size() == 1) return Status(databasePath, out);
  if (args[0] == "list" && args.size() == 2) return List(databasePath, DayArgument(args[1]), out);
  if (args[0] == "backfill") return Backfill(databasePath, args, out);
  if (args[0] == "verify" && args.size() == 2)
    return Verify(databasePath, DayArgument(args[1]), out);
  throw std::invalid_argument("unknown offsite command");
}

}  // namespace ctl
