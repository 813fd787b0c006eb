// Reading a Host.ini of many recorders: each file is parsed once, so the
// time grows with the file's size, not with sections times keys (4,096
// sections took seconds when each key re-read the file). Files past the
// 1 MiB cap (about 11,000 such sections) are refused.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/host_ini.h"

namespace {

void BM_ReadHostIni(benchmark::State& state) {
  char pattern[] = "/tmp/host-ini-bench-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  const std::string folder = pattern;
  {
    std::ofstream out(folder + "/Host.ini");
    for (int i = 0; i < state.range(0); ++i)
      out << "[Recorder " << i << "]\nAddress=10.0." << i / 250 << "." << i % 250
          << "\nPort=9000\nUser=admin\nPassword=secret\nDeviceType=1\nUseDns=0\nDnsAddress=\n"
             "DnsPort=0\n";
  }
  std::vector<std::string> problems;
  for ([[maybe_unused]] auto _ : state) {
    problems.clear();
    auto records = host::ReadHostIni(folder + "\\Host.ini", &problems);
    benchmark::DoNotOptimize(records.data());
    if (records.size() != static_cast<std::size_t>(state.range(0))) state.SkipWithError("short");
  }
  state.SetComplexityN(state.range(0));
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ReadHostIni)->RangeMultiplier(4)->Range(256, 8192)->Complexity();

}  // namespace

BENCHMARK_MAIN();
