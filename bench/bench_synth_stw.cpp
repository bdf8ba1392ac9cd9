// Tuning a whole 16001-point sweep with the STW81200 synthesizer classes of
// model kinds 7 (TSynthGorsa, 1..6000 MHz) and 9 (TSynthIvrel, 1..18000
// MHz): per point the signal tune, the frequency it produces and the
// heterodyne tune one IF above it, in the order the channel model makes the
// calls. "Divider" keeps the signal's divider (the normal case), "Own"
// lets the heterodyne choose its own (frequency-offset mode). The x16
// variants tune the sweep once per analyzer slot, as a rebuild of a channel
// on sixteen analyzers does.
//
// Counters: points tuned per second, seconds per point, failed (points
// refused).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "hardware/DeviceDM.h"
#include "hardware/SynthezGorsa.h"
#include "hardware/SynthezIvrel.h"

namespace {

constexpr int kPoints = 16001;

std::vector<double> LinearGrid(double lo, double hi) {
  std::vector<double> f(kPoints);
  for (int i = 0; i < kPoints; ++i) f[i] = lo + (hi - lo) * i / (kPoints - 1);
  return f;
}

template <class TSynth>
int TuneSweep(TSynth& s, const std::vector<double>& grid, bool ownDivider, std::vector<TStwFields>& out) {
  int failed = 0;
  for (size_t n = 0; n < grid.size(); ++n) {
    TStwFields& signal = out[2 * n];
    TStwFields& heter = out[2 * n + 1];
    if (!s.TuneSignal(0, 0, grid[n], signal, 0.0)) {
      ++failed;
      continue;
    }
    const double h = s.RegsToFrequency(0, signal) + s.GetIF(0);
    const bool ok = ownDivider ? s.TuneHeterodyne(0, 0, h, heter) : s.TuneHeterodyneDivider(0, 0, h, signal, heter);
    if (!ok) ++failed;
  }
  return failed;
}

template <class TSynth>
void RunSweep(benchmark::State& state, int kind, double hi, bool ownDivider) {
  TDevice device;
  device.ModelIndex = kind;
  TDevice* saved = Device;
  Device = &device;
  TSynth s;
  const auto grid = LinearGrid(1.0, hi);
  const int slots = static_cast<int>(state.range(0));
  std::vector<TStwFields> out(2 * grid.size());
  int failed = 0;
  for (auto _ : state) {
    for (int slot = 0; slot < slots; ++slot) failed = TuneSweep(s, grid, ownDivider, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  const double points = static_cast<double>(kPoints) * slots;
  state.counters["points_per_s"] = benchmark::Counter(points, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["s_per_point"] =
      benchmark::Counter(points, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["failed"] = failed;
  Device = saved;
}

void BM_Kind7_Divider(benchmark::State& state) { RunSweep<TSynthGorsa>(state, 7, 6000.0, false); }
void BM_Kind7_Own(benchmark::State& state) { RunSweep<TSynthGorsa>(state, 7, 6000.0, true); }
void BM_Kind9_Divider(benchmark::State& state) { RunSweep<TSynthIvrel>(state, 9, 18000.0, false); }
void BM_Kind9_Own(benchmark::State& state) { RunSweep<TSynthIvrel>(state, 9, 18000.0, true); }

BENCHMARK(BM_Kind7_Divider)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kind7_Own)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kind9_Divider)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kind9_Own)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
