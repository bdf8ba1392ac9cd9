// Saving and loading a 16-port calibration at 16001 points: 256 blocks,
// about 230 MB, from and to the page cache.
//
//   BM_CalSave         TCalibr::SaveToFile (compose, CRCs, safe write)
//   BM_RawAtomicWrite  the same bytes written by WriteFileAtomic alone
//   BM_CalLoad         TCalibr::LoadFromFile into a store of the same shape
//   BM_CalLoadFresh    the same into an empty store, with the peak resident
//                      memory it took beyond what was resident before,
//                      against the file plus the store it fills
//   BM_FirstTouch      allocating and touching the store's bytes once
//
// The file goes to $OVRA_BENCH_CALFILE (kept, for bench/compare_calfile.py)
// or to a temporary file that is removed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "calibration/CalibratorDM.h"
#include "channel/CalRange.h"
#include "channel/ChannelServices.h"
#include "platform/SafeFile.h"

namespace {

constexpr int32_t kPorts = 16;
constexpr size_t kPoints = 16001;

class TBenchScanner : public IChannelScanner {
 public:
  TFContainer* RangeOwner() override { return nullptr; }
  int32_t AnalyzerCount() const override { return kPorts; }
  int32_t GetSweepState() const override { return 0; }
  bool GetRFOff() const override { return false; }
  double GetRefOffset(int32_t) const override { return 0.0; }
  bool BypassRipple() const override { return false; }
};

TBenchScanner BenchScanner;

std::string FilePath() {
  static const std::string path = [] {
    if (const char* p = std::getenv("OVRA_BENCH_CALFILE")) return std::string(p);
    return (std::filesystem::temp_directory_path() / "ovra_bench_calfile.cal").string();
  }();
  return path;
}

// The calibration saved by every run: all 256 pairs at 16001 points.
TCalibr& SourceStore() {
  static std::unique_ptr<TCalibr> store = [] {
    auto c = std::make_unique<TCalibr>();
    c->Frequencies.resize(kPoints);
    for (size_t k = 0; k < kPoints; ++k) c->Frequencies[k] = 0.3 + (8500.0 - 0.3) * k / (kPoints - 1);
    c->DateText = "2026-12-12 09:00:00";
    c->KitLabel = "Bench kit";
    for (int32_t i = 0; i < kPorts; ++i)
      for (int32_t j = 0; j < kPorts; ++j) {
        c->CalType[i][j] = i == j ? kCalSOLT1 : kCalF2ST;
        TCalRange* r = c->NewCorrection(i, j, c->CalType[i][j]);
        for (size_t k = 0; k < kPoints; ++k) {
          TCalPoint& p = r->Points[k];
          const double x = 1e-4 * static_cast<double>(k) + i - 0.5 * j;
          p.Term1 = TComplex{1.0 + 0.01 * x, -0.02 * x};
          p.Term2 = TComplex{0.001 * x, 0.003};
          p.Term3 = TComplex{-0.002 * x, 0.0005 * x};
        }
      }
    return c;
  }();
  return *store;
}

size_t FileSize() { return 1032 + kPorts * kPorts * (86 + 56 * kPoints); }

void EnsureFile() {
  std::error_code ec;
  if (std::filesystem::file_size(FilePath(), ec) == FileSize()) return;
  ChannelServices.Scanner = &BenchScanner;
  SourceStore().SaveToFile(FilePath());
}

// Resident and peak resident memory of the process (kB), from /proc.
long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string k = std::string(key) + ":";
  while (std::getline(in, line))
    if (line.rfind(k, 0) == 0) return std::strtol(line.c_str() + k.size(), nullptr, 10);
  return -1;
}
// Starts a new peak: the peak resident size becomes the current one.
bool ResetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  return static_cast<bool>(out);
}

void BM_CalSave(benchmark::State& state) {
  ChannelServices.Scanner = &BenchScanner;
  TCalibr& c = SourceStore();
  for (auto _ : state) {
    const TCalSaveResult r = c.SaveToFile(FilePath());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileSize()));
}
BENCHMARK(BM_CalSave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_RawAtomicWrite(benchmark::State& state) {
  EnsureFile();
  std::string bytes;
  ovra::platform::ReadWholeFile(FilePath(), bytes);
  for (auto _ : state) {
    const bool ok = ovra::platform::WriteFileAtomic(FilePath(), bytes);
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_RawAtomicWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Loading into a store that holds a calibration of the same shape (a
// calibration recalled again): no new memory is needed.
void BM_CalLoad(benchmark::State& state) {
  EnsureFile();
  TCalibr c;
  c.LoadFromFile(FilePath());
  for (auto _ : state) {
    const TCalLoadResult r = c.LoadFromFile(FilePath());
    if (r.Accepted != kPorts * kPorts) state.SkipWithError("blocks refused");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileSize()));
}
BENCHMARK(BM_CalLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Loading into an empty store: the store's 229 MB are new memory. Also
// reports the peak resident memory the load took beyond what was resident
// before, against file plus store (run alone in a process for a clean
// figure: --benchmark_filter=BM_CalLoadFresh).
void BM_CalLoadFresh(benchmark::State& state) {
  EnsureFile();
  const double storeBytes = kPorts * kPorts * (sizeof(TCalRange) + kPoints * sizeof(TCalPoint)) + sizeof(TCalibr);
  double worst = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    auto c = std::make_unique<TCalibr>();
    const bool reset = ResetPeak();
    const long before = StatusKb("VmRSS");
    state.ResumeTiming();
    const TCalLoadResult r = c->LoadFromFile(FilePath());
    state.PauseTiming();
    const long peak = StatusKb("VmHWM");
    if (!reset || before < 0 || peak < 0) state.SkipWithError("no peak memory figure on this system");
    worst = std::max(worst, (peak - before) * 1024.0);
    benchmark::DoNotOptimize(r);
    c.reset();
    state.ResumeTiming();
  }
  state.counters["peak_MB"] = worst / 1048576.0;
  state.counters["file_plus_store_MB"] = (FileSize() + storeBytes) / 1048576.0;
  state.counters["peak_ratio"] = worst / (FileSize() + storeBytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileSize()));
}
BENCHMARK(BM_CalLoadFresh)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// What new memory costs on this machine: 229 MB allocated and each page
// touched once (the floor of BM_CalLoadFresh).
void BM_FirstTouch(benchmark::State& state) {
  const size_t bytes = kPorts * kPorts * kPoints * sizeof(TCalPoint);
  for (auto _ : state) {
    std::unique_ptr<char[]> p(new char[bytes]);
    for (size_t k = 0; k < bytes; k += 4096) p[k] = 1;
    benchmark::DoNotOptimize(p.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_FirstTouch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!std::getenv("OVRA_BENCH_CALFILE")) std::remove(FilePath().c_str());
  return 0;
}
