// The road of one backup, measured in one run against the floor of the same
// work: the same byte count
//   (a) over a loopback TCP connection, sent in frames of the protocol's
//       block size by a minimal sender and written to a file by a minimal
//       receiver;
//   (b) from the simulator through libLinkwell to a callback that discards;
//   (c) from the simulator through libLinkwell into a file;
//   (d) through the whole engine, one day of four pieces of 256 MiB (an
//       hour of a camera at about 600 kbit/s), waits shrunk;
//   (e) the same without syncing the pieces, so that (d)/(e) is the cost of
//       making every piece durable before it counts as saved; both run
//       twice a round.
// The simulator runs in a child process of its own, so the CPU time of each
// side is seen apart. Each figure is the median of several rounds.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/engine_bench_setup.h"
#include "devices/linkwell/linkwell_api.h"
#include "devices/protocol/frame.h"
#include "devices/protocol/socket.h"
#include "engine/backup_manager.h"
#include "engine/backup_plan.h"
#include "engine/backup_server.h"
#include "engine/cfg_backup_thread.h"
#include "engine/engine_messages.h"
#include "persistence/config_store.h"
#include "persistence/sqlite_db.h"
#include "persistence/system_params.h"
#include "platform/data_protection.h"
#include "platform/debug_output.h"
#include "platform/library.h"
#include "platform/program_folder.h"
#include "platform/sync.h"
#include "platform/window_messages.h"
#include "program_folder/config_database.h"
#include "simulators/recorder_sim/recorder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPieces = 4;
constexpr std::uint64_t kPieceBytes = 256ull << 20;
constexpr std::uint64_t kTotalBytes = kPieces * kPieceBytes;
constexpr int kRounds = 5;
// The simulator's verifier, the Library login and the engine's server record all use this pair, so
// the three stay in step.
constexpr const char* kUser = "admin";
constexpr const char* kPassword = "bench-password";

struct Sample {
  double seconds = 0;
  double receiverCpu = 0;  // the client's process, or the minimal receiver
  double senderCpu = 0;    // the simulator's process, or the minimal sender
};

// Counts the calling thread only. In (a) both ends are threads of one process, so ProcessCpu would
// mix them; each end has to call this on its own thread.
double ThreadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

fs::path Scratch() {
  return fs::temp_directory_path() / ("data_path_bench_" + std::to_string(getpid()));
}

// write may take fewer bytes than offered, so the loop moves on by what was taken until nothing is
// left. A size of zero succeeds without a call. On false, part of the data may already be in the
// file.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Header and block with one call where the socket takes them whole.
bool SendFrame(int fd, std::uint8_t (&header)[9], const std::vector<std::uint8_t>& block) {
  // The const_cast is there because iovec has no const form; writev only reads from the block.
  iovec parts[] = {{header, sizeof header},
                   {const_cast<std::uint8_t*>(block.data()), block.size()}};
  std::size_t left = sizeof header + block.size();
  int first = 0;
  while (left > 0) {
    const ssize_t n = ::writev(fd, parts + first, 2 - first);
    if (n <= 0) return false;
    left -= static_cast<std::size_t>(n);
    // Moves the two parts past what was sent. If 5 bytes went out, the header keeps its last 4 and
    // first stays 0. If 109 went out, the 9 header bytes are used up, first becomes 1 and the
    // block starts 100 bytes further on.
    for (std::size_t done = static_cast<std::size_t>(n); done > 0 && first < 2;) {
      const std::size_t take = std::min(done, parts[first].iov_len);
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + take;
      parts[first].iov_len -= take;
      done -= take;
      if (parts[first].iov_len == 0) ++first;
    }
  }
  return true;
}

// The simulator in a child process, forked before this process starts any
// thread. It serves one recorder with yesterday's four pieces on channel 0
// until the pipe to it closes.
class SimulatorProcess {
 public:
  // Two pipes link the processes: one brings the port back, the other stays open as the child's
  // sign to keep running. The constructor blocks until the port arrives, and a Port() of 0 means
  // the simulator did not come up. If a pipe cannot be made, the fields keep their defaults and
  // the destructor does nothing.
  explicit SimulatorProcess(const engine::CalendarTime& day) {
    int toChild[2], toParent[2];
    if (::pipe(toChild) != 0 || ::pipe(toParent) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(toChild[1]);
      ::close(toParent[0]);
      // Serve ends in _exit, so the child never runs on into the parent's half or returns to main.
      Serve(day, toChild[0], toParent[1]);
    }
    ::close(toChild[0]);
    ::close(toParent[1]);
    control_ = toChild[1];
    // The parent has already closed its own copy of the write end. A child that dies without
    // reporting, or a failed fork, therefore gives end of file here instead of a read that waits
    // forever.
    if (::read(toParent[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
    ::close(toParent[0]);
  }
  // The order matters: closing the pipe ends the child's read loop and lets it exit, and only then
  // can waitpid return.
  ~SimulatorProcess() {
    if (control_ >= 0) ::close(control_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  std::uint16_t Port() const { return port_; }
  // Reads the child's user and system time from /proc while it is still running. The values come
  // in clock ticks, so 150 and 50 ticks at 100 per second give 2.0 seconds, and differences finer
  // than one tick are lost.
  double Cpu() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name, which ends with the last ')'.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    // The text left after the command name starts with field 3, so counting from 3 makes i the
    // field number of the proc documentation; 14 is user time and 15 is system time.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14 || i == 15) ticks += std::stod(field);
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }

 private:
  [[noreturn]] static void Serve(const engine::CalendarTime& day, int control, int report) {
    recorder_sim::RecorderConfig config;
    config.deviceType = persistence::HIK_DEVICE;
    config.user = kUser;
    config.verifier = recorder_sim::CheapVerifier(kUser, kPassword);
    config.channels.push_back({"cam", {}});
    for (int i = 0; i < kPieces; ++i) {
      // Pieces start on the hour from 08:00 and stop a second before the next one: i = 2 covers
      // 10:00:00 to 10:59:59.
      const engine::CalendarTime start = day + engine::CalendarTime{8 + i} * 3600;
      config.channels[0].files.push_back(recorder_sim::MakeGeneratedFile(
          0, 0, platform::TimeToSystemTime(start), platform::TimeToSystemTime(start + 3599), "MARK",
          kPieceBytes));
    }
    recorder_sim::Recorder recorder(config);
    // Zero tells the parent that the recorder failed to start; it also skips the wait below, so
    // the child exits at once.
    std::uint16_t port = recorder.Start() ? recorder.Port() : 0;
    if (::write(report, &port, sizeof port) != sizeof port) port = 0;
    char byte;
    // The parent never writes to this pipe, so the read blocks until the parent closes its end or
    // dies, and then returns 0.
    while (port != 0 && ::read(control, &byte, 1) > 0) {
    }
    recorder.Stop();
    ::_exit(0);
  }

  pid_t pid_ = -1;
  int control_ = -1;
  std::uint16_t port_ = 0;
};

// (a): frames of the protocol's largest data block, header and block sent
// with one call, the receiver reading each frame and writing its block.
bool LoopbackFloor(const fs::path& out, Sample& sample) {
  protocol::Socket listener = protocol::ListenTcp("127.0.0.1", 0);
  if (!listener.Valid()) return false;
  const std::uint16_t port = protocol::LocalPort(listener);
  double senderCpu = 0;
  std::thread sender([port, &senderCpu] {
    const double cpu = ThreadCpu();
    protocol::Socket s = protocol::ConnectTcp("127.0.0.1", port, 2000);
    std::vector<std::uint8_t> block(protocol::kMaxDataChunk, 0x5A);
    std::uint8_t header[9] = {};
    const auto length = static_cast<std::uint32_t>(block.size() + 5);
    std::memcpy(header, &length, 4);
    header[4] = static_cast<std::uint8_t>(protocol::MessageType::Data);
    for (std::uint64_t sent = 0; s.Valid() && sent < kTotalBytes; sent += block.size()) {
      if (!SendFrame(s.Fd(), header, block)) break;
    }
    senderCpu = ThreadCpu() - cpu;
  });
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const auto start = Clock::now();
  const double cpu = ThreadCpu();
  protocol::Socket s(::accept(listener.Fd(), nullptr, nullptr));
  std::vector<std::uint8_t> block(protocol::kMaxDataChunk);
  std::uint64_t received = 0;
  std::uint8_t header[9];
  while (received < kTotalBytes &&
         ::recv(s.Fd(), header, sizeof header, MSG_WAITALL) == sizeof header) {
    std::uint32_t length;
    std::memcpy(&length, header, 4);
    const std::size_t size = length - 5;
    if (size > block.size() ||
        ::recv(s.Fd(), block.data(), size, MSG_WAITALL) != static_cast<ssize_t>(size) ||
        !WriteAll(fd, block.data(), size)) {
      break;
    }
    received += size;
  }
  sample.seconds = bench::Since(start);
  sample.receiverCpu = ThreadCpu() - cpu;
  ::close(fd);
  sender.join();
  sample.senderCpu = senderCpu;
  return received == kTotalBytes;
}

// The cast is unchecked: T must be the pointer type that belongs to the named export.
template <typename T>
T Bind(platform::HMODULE m, const char* name) {
  return reinterpret_cast<T>(platform::GetProcAddress(m, name));
}

// The device library as the engine uses it: login, search, one playback
// after the other into a callback.
class Library {
 public:
  bool Open(std::uint16_t port) {
    module_ = platform::LoadLibrary(std::string(RECOLTA_PROGRAM_FOLDER) + "\\Linkwell.dll");
    if (module_ == nullptr) return false;
    init_ = Bind<PFN_Linkwell_Init>(module_, "Linkwell_Init");
    deinit_ = Bind<PFN_Linkwell_DeInit>(module_, "Linkwell_DeInit");
    auto initType = Bind<PFN_Linkwell_InitDeviceType>(module_, "Linkwell_InitDeviceType");
    auto add = Bind<PFN_Linkwell_AddDevice>(module_, "Linkwell_AddDevice");
    auto login = Bind<PFN_Linkwell_Login>(module_, "Linkwell_Login");
    auto setCallback =
        Bind<PFN_Linkwell_SetPlaybackCallBack>(module_, "Linkwell_SetPlaybackCallBack");
    find_ = Bind<PFN_Linkwell_FindRecFile>(module_, "Linkwell_FindRecFile");
    play_ = Bind<PFN_Linkwell_PlayBackByFileIndex>(module_, "Linkwell_PlayBackByFileIndex");
    control_ = Bind<PFN_Linkwell_PlayBackControl>(module_, "Linkwell_PlayBackControl");
    status_ = Bind<PFN_Linkwell_GetPlaybackStatus>(module_, "Linkwell_GetPlaybackStatus");
    init_();
    initType(LINKWELL_HIK_DEVICE);
    DeviceAddRecord rec{};
    std::strcpy(rec.szAddress, "127.0.0.1");
    std::strcpy(rec.szUser, kUser);
    std::strcpy(rec.szPassword, kPassword);
    rec.wPort = port;
    rec.wDeviceType = LINKWELL_HIK_DEVICE;
    id_ = add(rec);
    // The library gets this object's address as user data, so the Library must stay where it is
    // until deinit_ has run.
    setCallback(id_, &Library::Callback, this, 0, 0);
    LinkwellDeviceInfo info{};
    open_ = login(id_, &info) != 0;
    return open_;
  }
  ~Library() {
    if (deinit_) deinit_();
  }

  // Every piece of the day once; fd < 0 discards the bytes.
  bool PlayDay(int fd) {
    // No playback is running yet, so these are set without the lock. The callback relies on fd_
    // staying unchanged during the day.
    fd_ = fd;
    written_ = 0;
    failed_ = false;
    int n = 0;
    LinkwellSystemTime from = platform::TimeToSystemTime(day_);
    LinkwellSystemTime to = platform::TimeToSystemTime(day_ + 86399);
    // Any count other than four fails at once, because the loop below plays indexes 0 to 3 and
    // expects a full piece from each.
    if (find_(id_, 0, LINKWELL_ALL_RECORD_TYPES, from, to, &n) != kPieces) return false;
    for (int i = 0; i < kPieces; ++i) {
      // The target is cumulative over the day: for i = 2 it is 512 + 256 = 768 MiB.
      const std::uint64_t target = written_ + kPieceBytes;
      const long h = play_(id_, 0, i, 0, 3599, 0, 0);
      if (h <= 0) return false;
      int percent = 0;
      {
        platform::UniqueLock lock(mutex_);
        // Waits for the piece's bytes, and gives up on a failed write or a negative status. The
        // callback wakes it; the 50 ms limit makes it ask for the status again even when no data
        // arrives.
        while (written_ < target && !failed_ &&
               status_(h, LINKWELL_STATUS_PERCENT, &percent, 0) >= 0 && percent >= 0) {
          cv_.WaitFor(lock, std::chrono::milliseconds(50));
        }
      }
      // The percentage may still be short of 100 when the last byte is in, so this asks again
      // without sleeping until it gets there or turns negative. Waiting for the bytes first keeps
      // this busy loop out of the bulk of the transfer.
      do {
        status_(h, LINKWELL_STATUS_PERCENT, &percent, 0);
      } while (percent >= 0 && percent < 100);
      // Stopped before the result is judged, so a failed piece has its playback stopped too.
      control_(h, LINKWELL_PLAYBACK_STOP);
      if (percent != 100 || failed_) return false;
    }
    return written_ == kTotalBytes;
  }
  void SetDay(engine::CalendarTime day) { day_ = day; }

 private:
  static void Callback(long, const unsigned char* data, unsigned int size, long, void* user) {
    auto* self = static_cast<Library*>(user);
    // The write happens outside the lock and before the bytes are counted. PlayDay therefore
    // cannot see its target reached, and its caller close the file, while data is still being
    // written.
    const bool ok = self->fd_ < 0 || WriteAll(self->fd_, data, size);
    platform::LockGuard lock(self->mutex_);
    self->written_ += size;
    if (!ok) self->failed_ = true;
    self->cv_.NotifyAll();
  }

  platform::HMODULE module_ = nullptr;
  PFN_Linkwell_Init init_ = nullptr;
  PFN_Linkwell_DeInit deinit_ = nullptr;
  PFN_Linkwell_FindRecFile find_ = nullptr;
  PFN_Linkwell_PlayBackByFileIndex play_ = nullptr;
  PFN_Linkwell_PlayBackControl control_ = nullptr;
  PFN_Linkwell_GetPlaybackStatus status_ = nullptr;
  long id_ = -1;
  bool open_ = false;
  engine::CalendarTime day_{};
  int fd_ = -1;
  // Guards written_ and failed_ between the callback and the wait in PlayDay.
  platform::Mutex mutex_;
  platform::ConditionVariable cv_;
  std::uint64_t written_ = 0;
  bool failed_ = false;
};

bool ThroughLibrary(Library& library, const SimulatorProcess& sim, const fs::path* out,
                    Sample& sample) {
  const int fd = out ? ::open(out->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
  const double cpu = bench::CpuSeconds();
  const double simCpu = sim.Cpu();
  const auto start = Clock::now();
  const bool ok = library.PlayDay(fd);
  sample.seconds = bench::Since(start);
  sample.receiverCpu = bench::CpuSeconds() - cpu;
  sample.senderCpu = sim.Cpu() - simCpu;
  if (fd >= 0) ::close(fd);
  return ok;
}

// (d): a fresh program folder, database and drive each round, so every
// round backs up the whole day.
bool EngineDay(const SimulatorProcess& sim, bool syncPieces, Sample& sample) {
  const bench::BenchProgramFolder folder("data_path_bench_engine");
  folder.AddRecorder(sim.Port(), persistence::HIK_DEVICE, kUser, kPassword);
  engine::EngineTiming timing;
  timing.worker.pollMs = 5;
  timing.worker.pauseMs = 5;
  timing.worker.syncPieces = syncPieces;
  const bench::EnginePass pass =
      bench::BackUpOnce(folder.Resources(), timing, [&] { return sim.Cpu(); });
  sample.seconds = pass.seconds;
  sample.receiverCpu = pass.cpuSeconds;
  sample.senderCpu = pass.otherCpuSeconds;
  std::uint64_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder.Drive())) {
    if (entry.is_regular_file() && entry.path().extension() == ".mp4") bytes += entry.file_size();
  }
  return bytes == kTotalBytes;
}

// Each measurement starts without the dirty pages of the one before.
void Settle(const fs::path& out) {
  // A path that does not exist is no error here, as after (b) and (d), which never create the
  // file.
  fs::remove(out);
  ::sync();
}

// Sorts by wall time and returns that whole sample, so its CPU figures come from the same round
// and are not medians of their own. Times of 2.0, 1.5 and 1.8 give the 1.8 sample. The list must
// not be empty.
Sample Median(std::vector<Sample> samples) {
  std::sort(samples.begin(), samples.end(),
            [](const Sample& a, const Sample& b) { return a.seconds < b.seconds; });
  return samples[samples.size() / 2];
}

// The median over the rounds of one road's speed against another's in the
// same round: steadier than a ratio of medians on a machine whose disk
// writes vary from minute to minute.
double MedianRatio(const std::vector<Sample>& road, const std::vector<Sample>& base) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < road.size() && i < base.size(); ++i) {
    ratios.push_back(base[i].seconds / road[i].seconds);
  }
  std::sort(ratios.begin(), ratios.end());
  return ratios[ratios.size() / 2];
}

}  // namespace

int main() {
  const engine::CalendarTime day = engine::DayStart(engine::AddDays(platform::Now(), -1));
  SimulatorProcess sim(day);
  if (sim.Port() == 0) {
    std::fprintf(stderr, "data_path_bench: the simulator does not start\n");
    return 1;
  }
  const fs::path scratch = Scratch();
  fs::create_directories(scratch);

  const char* names[] = {
      "(a) loopback TCP, minimal sender and receiver, to a file",
      "(b) simulator through libLinkwell, bytes discarded",
      "(c) simulator through libLinkwell to a file",
      "(d) engine, whole-day backup, waits shrunk",
      "(e) the same, pieces not synced",
  };
  constexpr int kRoads = 5;
  std::vector<Sample> samples[kRoads];
  const fs::path out = scratch / "out";
  for (int round = 0; round < kRounds; ++round) {
    // Quiet again: the engine's folder of the round before restored the default.
    platform::SetDebugOutputCapture([](const std::string&) {});
    Sample s;
    int failed = -1;
    if (!LoopbackFloor(out, s)) failed = 0;
    Settle(out);
    samples[0].push_back(s);
    {
      // Closed before the engine loads the same library for itself.
      Library library;
      library.SetDay(day);
      if (failed < 0 && (!library.Open(sim.Port()) || !ThroughLibrary(library, sim, nullptr, s))) {
        failed = 1;
      }
      samples[1].push_back(s);
      if (failed < 0 && !ThroughLibrary(library, sim, &out, s)) failed = 2;
      Settle(out);
      samples[2].push_back(s);
    }
    // Durable and not twice, each first once: a machine whose speed drifts
    // during the round weighs on both alike, and each pair compared is two
    // runs side by side.
    for (const bool syncPieces : {true, false, false, true}) {
      const int road = syncPieces ? 3 : 4;
      if (failed < 0 && !EngineDay(sim, syncPieces, s)) failed = road;
      Settle(out);
      samples[road].push_back(s);
    }
    if (failed >= 0) {
      std::fprintf(stderr, "data_path_bench: round %d: %s did not move every byte\n", round + 1,
                   names[failed]);
      fs::remove_all(scratch);
      return 1;
    }
  }
  fs::remove_all(scratch);

  const double gib = static_cast<double>(kTotalBytes) / (1ull << 30);
  const double mib = static_cast<double>(kTotalBytes) / (1ull << 20);
  double rate[kRoads];
  std::printf(
      "data path: %.0f MiB each (the engine's: %d pieces of %.0f MiB), block %zu KiB, median of "
      "%d rounds, of %d for (d) and (e)\n",
      mib, kPieces, static_cast<double>(kPieceBytes) / (1ull << 20), protocol::kMaxDataChunk / 1024,
      kRounds, 2 * kRounds);
  std::printf("%-58s %9s %9s %14s %14s\n", "", "MiB/s", "vs (a)", "recv CPU s/GiB",
              "send CPU s/GiB");
  for (int i = 0; i < kRoads; ++i) {
    const Sample m = Median(samples[i]);
    rate[i] = mib / m.seconds;
    std::printf("%-58s %9.1f %9.3f %14.3f %14.3f\n", names[i], rate[i], rate[i] / rate[0],
                m.receiverCpu / gib, m.senderCpu / gib);
  }
  std::printf(
      "(receiving side: the client process or the minimal receiver; sending side: the "
      "simulator process or the minimal sender)\n");
  std::printf("goals: (c)/(a) = %.3f (at least 0.8), (d)/(c) = %.3f (at least 0.8)\n",
              rate[2] / rate[0], rate[3] / rate[2]);
  std::printf("the same, median of each round's own ratio: (c)/(a) = %.3f, (d)/(c) = %.3f\n",
              MedianRatio(samples[2], samples[0]), MedianRatio(samples[3], samples[2]));
  std::printf(
      "cost of durability (one data sync per piece, its folders and its manifest line): "
      "(d)/(e) = %.3f, median of each round's own ratio %.3f (goal: at least 0.95)\n",
      rate[3] / rate[4], MedianRatio(samples[3], samples[4]));
  return 0;
}
