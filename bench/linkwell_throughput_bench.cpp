// Bytes per second from a simulated recorder through libLinkwell's data
// callback into a file, beside a plain copy of the same bytes from file to
// file in the same run. Prints the ratio of the two at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "devices/linkwell/linkwell_api.h"
#include "devices/recorder_sim/recorder.h"
#include "platform/library.h"

namespace {

// 256 MiB, or 268,435,456 bytes. Both benchmarks move this amount per iteration, so their rates
// compare directly. It has to stay a multiple of the 1 MiB block that BM_PlainFileCopy fills its
// source with, or that file would come out longer than this.
constexpr std::uint64_t kFileSize = 256ull << 20;

// Whole hours of one fixed day, with the remaining fields zero. The search from At(0) to At(23)
// therefore encloses the recording from At(8) to At(9).
platform::SYSTEMTIME At(int h) {
  platform::SYSTEMTIME t{};
  t.wYear = 2026;
  t.wMonth = 12;
  t.wDay = 18;
  t.wHour = static_cast<platform::WORD>(h);
  return t;
}

// The process id in the name keeps two runs at the same time from writing to each other's files.
std::filesystem::path TempPath(const char* name) {
  return std::filesystem::temp_directory_path() /
         (std::string("linkwell_bench_") + std::to_string(::getpid()) + "_" + name);
}

// Receives the playback data and tells the benchmark thread how far it has come. The benchmark
// sets fd and resets written before it starts a playback; from then on written and failed are
// shared and are touched under the mutex.
struct FileSink {
  int fd = -1;
  std::mutex mutex;
  std::condition_variable cv;
  std::uint64_t written = 0;
  bool failed = false;

  // A static function, as the library takes a plain function pointer; the sink comes back through
  // user. write may take fewer bytes than asked, so the loop continues from done. A result of zero
  // or less ends it with done short of size, which marks the sink as failed.
  static void Callback(long, const unsigned char* data, unsigned int size, long, void* user) {
    auto* self = static_cast<FileSink*>(user);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(self->fd, data + done, size - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // Taken only after the writing, so the waiting thread is not held up by the disk. The
    // notification follows on failure too, so the waiter sees failed without sitting out its
    // timeout.
    std::lock_guard lock(self->mutex);
    self->written += done;
    if (done != size) self->failed = true;
    self->cv.notify_all();
  }
};

template <typename T>
T Bind(platform::HMODULE m, const char* name) {
  // The cast checks nothing: T has to be the function pointer type that belongs to the exported
  // name.
  return reinterpret_cast<T>(platform::GetProcAddress(m, name));
}

void BM_RecorderThroughLinkwellToFile(benchmark::State& state) {
  recorder_sim::RecorderConfig config;
  // One channel with one recording of an hour, so file index 0 of the search result is the whole
  // payload.
  config.channels.resize(1);
  config.channels[0].files.push_back(
      recorder_sim::MakeGeneratedFile(0, 2, At(8), At(9), "IMKH", kFileSize));
  recorder_sim::Recorder recorder(config);
  if (!recorder.Start()) return state.SkipWithError("recorder does not start");

  platform::HMODULE m =
      platform::LoadLibrary(std::string(RECOLTA_PROGRAM_FOLDER) + "\\Linkwell.dll");
  if (m == nullptr) return state.SkipWithError("Linkwell.dll not found");
  auto init = Bind<PFN_Linkwell_Init>(m, "Linkwell_Init");
  auto deinit = Bind<PFN_Linkwell_DeInit>(m, "Linkwell_DeInit");
  auto initType = Bind<PFN_Linkwell_InitDeviceType>(m, "Linkwell_InitDeviceType");
  auto add = Bind<PFN_Linkwell_AddDevice>(m, "Linkwell_AddDevice");
  auto login = Bind<PFN_Linkwell_Login>(m, "Linkwell_Login");
  auto setCallback = Bind<PFN_Linkwell_SetPlaybackCallBack>(m, "Linkwell_SetPlaybackCallBack");
  auto find = Bind<PFN_Linkwell_FindRecFile>(m, "Linkwell_FindRecFile");
  auto play = Bind<PFN_Linkwell_PlayBackByFileIndex>(m, "Linkwell_PlayBackByFileIndex");
  auto control = Bind<PFN_Linkwell_PlayBackControl>(m, "Linkwell_PlayBackControl");
  auto status = Bind<PFN_Linkwell_GetPlaybackStatus>(m, "Linkwell_GetPlaybackStatus");
  init();
  initType(1);
  DeviceAddRecord rec{};
  std::strcpy(rec.szAddress, "127.0.0.1");
  std::strcpy(rec.szUser, "admin");
  std::strcpy(rec.szPassword, "admin");
  // The port is known from the running recorder, so Start has to come before the device record is
  // filled in.
  rec.wPort = recorder.Port();
  rec.wDeviceType = 1;
  const long id = add(rec);
  FileSink sink;
  // The library gets the sink's address, so the sink has to outlive the playbacks. It is a local
  // of this function, and the paths that return after this point call deinit first.
  setCallback(id, &FileSink::Callback, &sink, 0, 0);
  LinkwellDeviceInfo info{};
  int n = 0;
  // The search has to succeed before the loop, because play addresses the recording by its index
  // in the result.
  if (login(id, &info) == 0 || find(id, 0, 255, At(0), At(23), &n) != 1) {
    deinit();
    return state.SkipWithError("login or search failed");
  }
  const auto out = TempPath("linkwell.out");
  for ([[maybe_unused]] auto _ : state) {
    // Truncating makes each iteration write the full file again. The descriptor and the counter
    // are set before play, since the callback may run as soon as the playback starts.
    sink.fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    sink.written = 0;
    const long h = play(id, 0, 0, 0, 3600, 0, 0);
    int p = 0;
    if (h > 0) {
      std::unique_lock lock(sink.mutex);
      // A playback that fails on the way ends the wait through its status.
      while (sink.written != kFileSize && !sink.failed && status(h, 1, &p, 0) >= 0) {
        // Waiting releases the mutex, which the callback needs to add to written. The 100 ms limit
        // makes the loop ask for the status again even when no data arrives and nobody notifies.
        sink.cv.wait_for(lock, std::chrono::milliseconds(100));
      }
    }
    // Having all bytes does not yet mean that the playback reports its end. The status is asked
    // until p reaches 100 or turns negative, and this time counts in the measurement.
    status(h, 1, &p, 0);
    while (p >= 0 && p < 100) status(h, 1, &p, 0);
    // Comes before the descriptor is closed, because the callback writes to sink.fd.
    control(h, -1);
    ::close(sink.fd);
    if (p != 100 || sink.failed) {
      state.SkipWithError("playback incomplete");
      break;
    }
  }
  // This becomes the bytes_per_second counter that RatioReporter collects.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
  deinit();
  std::filesystem::remove(out);
}

// The yardstick for the other benchmark: the same number of bytes read from one file and written
// to another. The source is made before the timed loop, so generating it costs nothing in the
// result.
void BM_PlainFileCopy(benchmark::State& state) {
  const auto in = TempPath("copy.in");
  const auto out = TempPath("copy.out");
  {
    recorder_sim::RecordContent content;
    content.formatMark = "IMKH";
    content.size = kFileSize;
    const int fd = ::open(in.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<std::uint8_t> block(1 << 20);
    // 256 blocks of 1 MiB. The offset goes into GenerateBytes, so each block gets the content that
    // belongs to its place in the file.
    for (std::uint64_t at = 0; at < kFileSize; at += block.size()) {
      recorder_sim::GenerateBytes(content, at, block.data(), block.size());
      if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
        ::close(fd);
        return state.SkipWithError("cannot write the source file");
      }
    }
    ::close(fd);
  }
  // With 64 KiB per read, 256 MiB takes 4,096 full reads and one more that returns 0 and ends the
  // loop.
  std::vector<std::uint8_t> buffer(std::size_t{64} * 1024);
  for ([[maybe_unused]] auto _ : state) {
    const int src = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
    const int dst = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ssize_t n;
    while ((n = ::read(src, buffer.data(), buffer.size())) > 0) {
      if (::write(dst, buffer.data(), static_cast<std::size_t>(n)) != n) break;
    }
    ::close(src);
    ::close(dst);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
  std::filesystem::remove(in);
  std::filesystem::remove(out);
}

// UseRealTime measures elapsed time, which includes waiting for work done on other threads. It
// also adds "/real_time" to the benchmark's name, and PrintRatio looks the rates up under that
// longer name.
BENCHMARK(BM_RecorderThroughLinkwellToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainFileCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the rate of each benchmark to print their ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // The base class prints its usual table first. A later run with the same name replaces the rate
  // stored before it.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      // A benchmark that returned before SetBytesProcessed has no such counter and gets no rate.
      auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) rates_[run.benchmark_name()] = it->second.value;
    }
  }
  void PrintRatio() const {
    // The names must match the registered functions exactly. When a filter left one benchmark out,
    // or the copy's rate is not positive, no ratio is printed. For example, 500 MiB/s beside 2,000
    // MiB/s prints 0.250.
    auto a = rates_.find("BM_RecorderThroughLinkwellToFile/real_time");
    auto b = rates_.find("BM_PlainFileCopy/real_time");
    if (a == rates_.end() || b == rates_.end() || b->second <= 0) return;
    std::printf("linkwell to file: %.1f MiB/s, plain file copy: %.1f MiB/s, ratio %.3f\n",
                a->second / (1 << 20), b->second / (1 << 20), a->second / b->second);
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The rates exist only after the benchmarks have run with this reporter.
  reporter.PrintRatio();
  benchmark::Shutdown();
  return 0;
}
