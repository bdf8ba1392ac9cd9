// End-to-end sweep throughput on the simulated analyzers in fast mode:
// commands out through the writers, replies in through the readers, the
// engine's reply processing and the filing into one channel of 16001
// points, with 1 and with 16 analyzers. Every analyzer is a source in turn,
// so one sweep is a full pass over every source port (16 passes of 16
// analyzers x 16001 points with 16 analyzers).
//
// calibrated:0 files without any calibration; calibrated:1 with a factory
// calibration of every port (1001 frequencies across the band) and a user
// calibration: a one-port calibration of every port and, with 16
// analyzers, a full two-port one ("F2ST") on every pair, made on the
// channel's grid (the ports sit at the synthesizers' achieved frequencies,
// a little off it, so every term is interpolated). calibrated:2 is the same
// calibration unversioned (terms version 0): the channel keeps no terms at
// its points and every reply interpolates them, the way filing worked before
// the terms were kept.
//
// Counters:
//   points_per_s      replies filed per second of wall time (the simulator's
//                     own work included, on the other cores);
//   ours_points_per_s replies filed per second of the GUI thread's CPU time:
//                     the engine's reply processing and the channel's filing
//                     alone;
//   sim_cpu_share     CPU time of every other thread (the simulated
//                     analyzers and the transport's reader and writer
//                     threads) per second of the GUI thread's.
#include <benchmark/benchmark.h>

#include <time.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "BenchSimSupport.h"
#include "channel/CalRange.h"

namespace {

using bench_sim::SweepRig;

constexpr int32_t kPoints = 16001;

double CpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Factory and user calibration ranges, as the calibration module would
// hand them out (its terms version is never 0).
struct SweepCalibration : IChannelCalibration {
  std::array<std::unique_ptr<TCalRange>, 16> Factory;
  std::array<std::array<std::unique_ptr<TCalRange>, 16>, 16> User;
  TCalRange* GetFactoryCalRange(int32_t port) override { return Factory[static_cast<size_t>(port)].get(); }
  TCalRange* GetCalRange(TCalibr*, int32_t i, int32_t j) override {
    return User[static_cast<size_t>(i)][static_cast<size_t>(j)].get();
  }
  bool SystemCorrectionOff() const override { return false; }
  bool CorrectionOff() const override { return false; }
  void PeriodicHook(TMultyRange*) override {}
  uint32_t Version = 1;
  uint32_t TermsVersion() const override { return Version; }

  void Fill(const TMultyRange& range, int analyzers) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    auto polar = [](double m, double a) { return TComplex{m * std::cos(a), m * std::sin(a)}; };
    auto terms = [&](TCalRange& r, bool oneport) {
      for (TCalPoint& p : r.Points) {
        p.Term1 = polar(oneport ? 0.9 + 0.05 * u(rng) : 0.5 + 0.1 * u(rng), 3.0 * u(rng));
        p.Term2 = polar(0.05 + 0.02 * u(rng), 3.0 * u(rng));
        p.Term3 = polar(0.05 + 0.02 * u(rng), 3.0 * u(rng));
      }
    };
    std::vector<double> grid;
    for (int32_t k = 0; k < range.Count(); ++k) grid.push_back(range.Points[static_cast<size_t>(k)].Frequency);
    std::vector<double> factory;
    for (int k = 0; k < 1001; ++k) factory.push_back(1.0 + (18000.0 - 1.0) * k / 1000.0);
    for (int32_t i = 0; i < analyzers; ++i) {
      Factory[static_cast<size_t>(i)] = std::make_unique<TCalRange>(i, i, 7, factory);
      terms(*Factory[static_cast<size_t>(i)], true);
      for (int32_t j = 0; j < analyzers; ++j) {
        auto& r = User[static_cast<size_t>(i)][static_cast<size_t>(j)];
        r = std::make_unique<TCalRange>(i, j, i == j ? 7 : TCalRange::KindF2ST, grid);
        terms(*r, i == j);
      }
    }
  }
};

void BM_SweepThroughput(benchmark::State& state) {
  const int analyzers = static_cast<int>(state.range(0));
  const bool calibrated = state.range(1) != 0;
  SweepRig rig(analyzers);
  SweepCalibration cal;
  IChannelCalibration* saved = ChannelServices.Calibration;
  if (calibrated) {
    cal.Fill(*rig.range, analyzers);
    if (state.range(1) == 2) cal.Version = 0;  // unversioned: every reply interpolates its terms
    ChannelServices.Calibration = &cal;
    rig.range->SetCalibration(reinterpret_cast<TCalibr*>(&cal));
  }
  for (int32_t p = 0; p < analyzers; ++p) rig.range->SetSourceEnabled(p, true);
  rig.scan->BuildScanList();
  rig.Sweep();  // warm up: first allocations of the channel's data, the terms at its points

  const double gui0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  const double all0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  for (auto _ : state) rig.Sweep();
  const double gui = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - gui0;
  const double others = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - all0 - gui;

  const double points = static_cast<double>(state.iterations()) * kPoints * analyzers * analyzers;
  state.counters["points_per_s"] = benchmark::Counter(points, benchmark::Counter::kIsRate);
  state.counters["ours_points_per_s"] = points / gui;
  state.counters["sim_cpu_share"] = others / gui;
  ChannelServices.Calibration = saved;
}
BENCHMARK(BM_SweepThroughput)
    ->ArgNames({"analyzers", "calibrated"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Args({16, 0})
    ->Args({16, 1})
    ->Args({16, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
