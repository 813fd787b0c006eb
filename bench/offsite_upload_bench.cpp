// A day of pieces copied to the object store through the offsite queue and
// its worker (checksums, signing, multipart above the threshold, the check
// of each stored copy), beside boto3's upload_file with the same settings
// (16 MiB parts above 64 MiB, four at once; bench/boto3_upload.py) and
// `curl --aws-sigv4 -T` of the same files to the same cluster in the same
// run. The pieces are listed in their day's manifest, as landed pieces are.
// Reports the ratio of the times and the CPU per GiB of each (the worker's
// process, less the bench's own watching of the queue, which is printed
// apart; the clients' children) beside the goals: the queue within 1.1 of
// boto3's time, at most 1.5 s of CPU per GiB.
//
// Uses the cluster of RECOLTA_CEPH_DIR when set, else starts one of its own.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "offsite/digest.h"
#include "offsite/object_key.h"
#include "offsite/offsite_config.h"
#include "offsite/upload_worker.h"
#include "platform/data_protection.h"
#include "platform/program_folder.h"

namespace {

namespace fs = std::filesystem;

// Four pieces sent in one request and three in parts.
const std::uint64_t kPieceBytes[] = {24ull << 20,  24ull << 20,  24ull << 20, 24ull << 20,
                                     128ull << 20, 128ull << 20, 128ull << 20};

double Seconds(const timeval& t) {
  return t.tv_sec + t.tv_usec / 1e6;
}

// User and system time together. With RUSAGE_CHILDREN the kernel counts only children that have
// ended and been waited for, which Run does before it returns.
double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

// Splits at the first '=', so a value may contain further ones: "KEY=ab==" gives "ab==". Lines
// without '=' are skipped, a repeated name keeps its last value, and a file that cannot be opened
// gives an empty map.
std::map<std::string, std::string> ReadEnv(const fs::path& file) {
  std::map<std::string, std::string> values;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// Runs a program found through PATH and waits for it. Returns its exit code, 127 when it could not
// be executed, or -1 when it did not exit normally, as after a signal.
int Run(const std::vector<std::string>& args) {
  const pid_t child = fork();
  if (child == 0) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    // The pointers refer to the strings in args, which live on until the exec. execvp wants
    // non-const pointers and a null pointer at the end.
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when execvp fails. _exit leaves out the exit handlers and stream buffers that
    // the child copied from the benchmark process.
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Seconds and CPU seconds of the children for one run of a client.
struct ClientRun {
  double seconds = 0;
  double cpu = 0;
};

template <class Body>
ClientRun TimeChildren(Body body) {
  const double cpuBefore = CpuSeconds(RUSAGE_CHILDREN);
  const auto start = std::chrono::steady_clock::now();
  body();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
          CpuSeconds(RUSAGE_CHILDREN) - cpuBefore};
}

void BM_OffsiteQueueBesideBoto3AndCurl(benchmark::State& state) {
  const fs::path root = fs::temp_directory_path() / ("offsite_bench_" + std::to_string(getpid()));
  fs::create_directories(root / "program");
  fs::create_directories(root / "drive");
  const char* given = std::getenv("RECOLTA_CEPH_DIR");
  const fs::path cluster = given ? fs::path(given) : root / "ceph";
  // Also after a failed start: the daemons that did start (a gateway whose
  // port was taken meanwhile leaves the monitor and the OSD) are not left
  // running.
  const auto tearDown = [&] {
    if (!given) Run({OFFSITE_CEPH_SCRIPT, "stop", cluster.string()});
    platform::SetProgramFolderForTests("");
    platform::SetKeyFileForTests("");
    fs::remove_all(root);
  };
  if (!given && Run({OFFSITE_CEPH_SCRIPT, "start", cluster.string()}) != 0) {
    tearDown();
    state.SkipWithError("the test cluster did not start");
    return;
  }
  std::map<std::string, std::string> env = ReadEnv(cluster / "env");
  std::ofstream(root / "program" / "Drives.ini")
      << "[Drives]\nD=" << (root / "drive").string() << ",fixed\n";
  platform::SetProgramFolderForTests((root / "program").string());
  platform::SetKeyFileForTests((root / "key").string());

  std::vector<std::string> paths;
  std::vector<fs::path> hostPaths;
  std::uint64_t bytes = 0;
  std::vector<char> block(1 << 20);
  // Listed in the day's manifest as landed pieces are, so that the queue
  // takes each piece's SHA-256 from there.
  const fs::path server = root / "drive" / "_VIDEO_BACKUP_" / "20261218" / "Bench";
  fs::create_directories(server / "CH01");
  std::ofstream hashes(server / "pieces.sha256");
  std::ofstream lengths(server / "pieces.length");
  for (std::size_t i = 0; i < std::size(kPieceBytes); ++i) {
    const fs::path folder = server / "CH01";
    const std::string name = "0" + std::to_string(i) + "0000-0" + std::to_string(i) + "5959-0.mp4";
    std::ofstream out(folder / name, std::ios::binary);
    for (std::uint64_t written = 0; written < kPieceBytes[i]; written += block.size()) {
      for (std::size_t j = 0; j < block.size(); j += 64)
        block[j] = static_cast<char>(i + j + written);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    out.close();
    std::string sha256;
    std::uint64_t size = 0;
    offsite::Sha256OfFile((folder / name).string(), &sha256, &size);
    hashes << sha256 << "  CH01/" << name << "\n";
    lengths << size << "  CH01/" << name << "\n";
    paths.push_back("D:\\_VIDEO_BACKUP_\\20261218\\Bench\\CH01\\" + name);
    hostPaths.push_back(folder / name);
    bytes += kPieceBytes[i];
  }
  hashes.close();
  lengths.close();

  offsite::OffsiteConfig config;
  config.enabled = true;
  config.endpoint = env["CEPH_S3_ENDPOINT"];
  config.bucket = "bench-" + std::to_string(getpid());
  config.accessKeyId = env["CEPH_S3_ACCESS_KEY"];
  config.secretKey = env["CEPH_S3_SECRET_KEY"];
  config.hostPrefix = "bench-host";
  offsite::S3Client client(config.Endpoint());
  if (!client.CreateBucket().Ok()) {
    tearDown();
    state.SkipWithError("no bucket");
    return;
  }
  const std::string database = (root / "AutoBackup.db").string();

  // The reference client takes the keys from its environment.
  setenv("S3_ACCESS_KEY", config.accessKeyId.c_str(), 1);
  setenv("S3_SECRET_KEY", config.secretKey.c_str(), 1);
  double queueSeconds = 0, queueCpu = 0, watchCpu = 0;
  ClientRun boto3, curl;
  bool complete = true;
  for ([[maybe_unused]] auto _ : state) {
    {
      offsite::UploadWorker worker(database, config);
      const double cpuBefore = CpuSeconds(RUSAGE_SELF);
      const auto start = std::chrono::steady_clock::now();
      for (const std::string& path : paths) worker.Queue(path);
      worker.Start();
      // Watching the queue (its database opened every 20 ms) is the bench's
      // work, not the copy's: kept apart and printed on its own.
      for (bool pending = true; pending;) {
        const double before = ThreadCpuSeconds();
        pending = worker.Pieces().Status().pending > 0;
        watchCpu += ThreadCpuSeconds() - before;
        if (pending) usleep(20000);
      }
      queueSeconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      queueCpu = CpuSeconds(RUSAGE_SELF) - cpuBefore - watchCpu;
      worker.Stop();
      complete = worker.Pieces().Status().copied == static_cast<long long>(paths.size());
    }
    state.SetIterationTime(queueSeconds);

    // boto3 signs each body's SHA-256 over plain HTTP, as the queue does;
    // the system's own, as the package installs it.
    boto3 = TimeChildren([&] {
      std::vector<std::string> args = {"/usr/bin/python3", OFFSITE_BOTO3_SCRIPT, config.endpoint,
                                       config.bucket, "boto3/"};
      for (const fs::path& file : hostPaths) args.push_back(file.string());
      if (Run(args) != 0) complete = false;
    });
    // curl signs with the payload unsigned (it cannot hash a file it
    // streams), so the store checks less than it does for the queue.
    curl = TimeChildren([&] {
      for (const fs::path& file : hostPaths) {
        const std::string url =
            config.endpoint + "/" + config.bucket + "/curl/" + file.filename().string();
        if (Run({"curl", "-sf", "-o", "/dev/null", "--aws-sigv4", "aws:amz:us-east-1:s3", "--user",
                 config.accessKeyId + ":" + config.secretKey, "-H",
                 "x-amz-content-sha256: UNSIGNED-PAYLOAD", "-T", file.string(), url}) != 0)
          complete = false;
      }
    });
  }
  const double gib = static_cast<double>(bytes) / (1ull << 30);
  state.counters["GiB"] = gib;
  state.counters["queue_MiB_per_s"] = bytes / queueSeconds / (1 << 20);
  state.counters["boto3_MiB_per_s"] = bytes / boto3.seconds / (1 << 20);
  state.counters["curl_MiB_per_s"] = bytes / curl.seconds / (1 << 20);
  state.counters["queue_over_boto3_time"] = queueSeconds / boto3.seconds;
  state.counters["queue_over_curl_time"] = queueSeconds / curl.seconds;
  state.counters["queue_cpu_s_per_GiB"] = queueCpu / gib;
  state.counters["watch_cpu_s_per_GiB"] = watchCpu / gib;
  state.counters["goal_queue_over_boto3_time"] = 1.1;
  state.counters["goal_queue_cpu_s_per_GiB"] = 1.5;
  state.counters["boto3_cpu_s_per_GiB"] = boto3.cpu / gib;
  state.counters["curl_cpu_s_per_GiB"] = curl.cpu / gib;
  if (!complete) state.SkipWithError("not every piece was stored");

  offsite::S3Listing listing;
  client.List("", "", &listing);
  for (const offsite::S3Object& object : listing.objects) client.DeleteObject(object.key);
  tearDown();
}

BENCHMARK(BM_OffsiteQueueBesideBoto3AndCurl)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
