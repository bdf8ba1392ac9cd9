// Error terms of a calibration range at every point of a sweep: the lookup
// runs several times per measured point, for grids of up to 16001 points.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "channel/CalRange.h"

namespace {

constexpr int kPoints = 16001;

// The constructor must leave one entry in Points per frequency, since the loop below writes them
// by index. The grid runs from 1.0 to 6000.0 in steps of 5999/16000, about 0.375.
std::unique_ptr<TCalRange> MakeRange() {
  std::vector<double> f(kPoints);
  for (int k = 0; k < kPoints; ++k) f[k] = 1.0 + k * (6000.0 - 1.0) / (kPoints - 1);
  auto r = std::make_unique<TCalRange>(0, 0, 4, f);
  for (int k = 0; k < kPoints; ++k) {
    const double a = k * 0.01;
    r->Points[k].Term1 = TComplex{0.9 * std::cos(a), 0.9 * std::sin(a)};
    r->Points[k].Term2 = TComplex{0.01 * std::cos(2 * a), 0.02 * std::sin(a)};
    r->Points[k].Term3 = TComplex{0.05 * std::sin(a), 0.03 * std::cos(a)};
  }
  return r;
}

// The measured grid: the same span, points between the calibration frequencies.
std::vector<double> SweepFrequencies() {
  std::vector<double> x(kPoints);
  // Runs from 1.3 to 5999.7, so every lookup stays inside the calibrated span. The distance to
  // grid point k shrinks from +0.3 at k = 0 to zero at k = 8000 (both 3000.5), then grows to -0.3
  // at the end.
  for (int k = 0; k < kPoints; ++k) x[k] = 1.3 + k * (6000.0 - 1.6) / (kPoints - 1);
  return x;
}

void Run(benchmark::State& state, const std::vector<double>& x) {
  const auto range = MakeRange();
  TComplex t1, t2, t3;
  for (auto _ : state) {
    for (double f : x) {
      range->GetTerms(f, t1, t2, t3);
      // Each of the three results is marked as used, so the compiler can't drop the work behind
      // it.
      benchmark::DoNotOptimize(t1);
      benchmark::DoNotOptimize(t2);
      benchmark::DoNotOptimize(t3);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.size()));
  // Rate plus invert gives elapsed seconds divided by calls: a 1.6 ms pass over 16001 points
  // yields about 1e-7, which the console prints as 100n.
  state.counters["ns_per_call"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(x.size()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CalRangeGetTermsSweepOrder(benchmark::State& state) { Run(state, SweepFrequencies()); }

void BM_CalRangeGetTermsRandomOrder(benchmark::State& state) {
  std::vector<double> x = SweepFrequencies();
  // The fixed seed repeats the same order on each run, and the frequencies are those of the
  // sweep-order case, so the two differ only in access order.
  std::shuffle(x.begin(), x.end(), std::mt19937(12345));
  Run(state, x);
}

}  // namespace

BENCHMARK(BM_CalRangeGetTermsSweepOrder)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CalRangeGetTermsRandomOrder)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
