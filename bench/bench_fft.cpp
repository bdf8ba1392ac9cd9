// The transforms of the time domain beside FFTW plans of the same sizes:
// Fft at 2^15 and 2^16 points, ChirpDft at 16001 and 32002 points (warm
// caches), the chirp-z transform from 32003 to 16001 points (timed against
// scipy by compare_czt.py), gating plus the low-pass step transform of 16001
// points, and RecalculateTimeDomain of a 16001-point trace doing both.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BenchChannelSupport.h"
#include "timedomain/ChirpZ.h"
#include "timedomain/Fft.h"
#include "timedomain/TimeDomainTransform.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/TraceServices.h"

#ifdef OVRA_HAVE_FFTW
#include <fftw3.h>
#endif

namespace {

std::vector<TComplex> Signal(std::size_t n) {
  std::vector<TComplex> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = TComplex(std::sin(0.37 * i) + 0.1 * std::cos(1.7 * i), std::cos(0.11 * i * i));
  return x;
}

// The transform of the same input every iteration (the copy is timed too,
// on both sides alike).
void BM_Fft(benchmark::State& state) {
  const int log2n = static_cast<int>(state.range(0));
  const std::size_t n = std::size_t(1) << log2n;
  const std::vector<TComplex> x = Signal(n);
  std::vector<TComplex> work = x;
  Fft(work.data(), static_cast<std::uint8_t>(log2n), false);  // warm the tables
  for (auto _ : state) {
    std::memcpy(static_cast<void*>(work.data()), x.data(), n * sizeof(TComplex));
    Fft(work.data(), static_cast<std::uint8_t>(log2n), false);
    benchmark::DoNotOptimize(work.data());
  }
  state.counters["points"] = static_cast<double>(n);
}
BENCHMARK(BM_Fft)->Arg(15)->Arg(16)->Unit(benchmark::kMicrosecond);

void BM_ChirpDft(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<TComplex> x = Signal(static_cast<std::size_t>(n));
  std::vector<TComplex> work = x;
  ChirpDft(work.data(), n, false);  // warm the tables and the filter
  for (auto _ : state) {
    std::memcpy(static_cast<void*>(work.data()), x.data(), x.size() * sizeof(TComplex));
    ChirpDft(work.data(), n, false);
    benchmark::DoNotOptimize(work.data());
  }
  state.counters["points"] = n;
}
BENCHMARK(BM_ChirpDft)->Arg(16001)->Arg(32002)->Unit(benchmark::kMicrosecond);

#ifdef OVRA_HAVE_FFTW
// An FFTW plan made with FFTW_MEASURE, in place, forward.
void BM_FftwPlan(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<TComplex> x = Signal(static_cast<std::size_t>(n));
  fftw_complex* buf = fftw_alloc_complex(static_cast<std::size_t>(n));
  fftw_plan plan = fftw_plan_dft_1d(n, buf, buf, FFTW_FORWARD, FFTW_MEASURE);
  for (auto _ : state) {
    std::memcpy(buf, x.data(), x.size() * sizeof(TComplex));
    fftw_execute(plan);
    benchmark::DoNotOptimize(buf);
  }
  fftw_destroy_plan(plan);
  fftw_free(buf);
  state.counters["points"] = n;
}
BENCHMARK(BM_FftwPlan)->Arg(1 << 15)->Arg(1 << 16)->Arg(16001)->Arg(32002)->Unit(benchmark::kMicrosecond);
#endif

// 32003 points onto 16001 points of a unit-circle spiral, the shape of the
// low-pass transform of a 16001-point trace.
void BM_ChirpZ32003To16001(benchmark::State& state) {
  const int nin = 32003, mout = 16001;
  const std::vector<TComplex> x = Signal(nin);
  std::vector<TComplex> out(mout), Y, V;
  const TComplex logW(0.0, -1.2e-4), logB(0.0, -3.0);
  for (auto _ : state) {
    ChirpZLog(x.data(), nin, out.data(), mout, logW, logB, -16001.0, Y, V);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["points"] = nin;
}
BENCHMARK(BM_ChirpZ32003To16001)->Unit(benchmark::kMicrosecond);

// Gating followed by the low-pass step transform of 16001 points on the
// harmonic grid, with the window and the gate cached as between sweeps.
void BM_GatingAndStep16001(benchmark::State& state) {
  const int n = 16001;
  std::vector<double> f(n);
  for (int i = 0; i < n; ++i) f[i] = (i + 1) * 9000.0 / n;
  const TFrequencyGrid grid{f[0], f[n - 1], f.data(), n};
  std::vector<TComplex> in(n);
  for (int i = 0; i < n; ++i) {
    const double a = -2 * M_PI * f[i] * 1e6 * 12e-9;
    in[i] = TComplex(0.6 * std::cos(a), 0.6 * std::sin(a));
  }
  TTimeDomainSettings s;
  s.ResponseType = 2;
  s.GatingStart = 5e-9;
  s.GatingStop = 20e-9;
  s.TransformStart = -5e-9;
  s.TransformStop = 40e-9;
  TTimeDomainStore store;
  const TTimeDomainWork work = store.Work();
  std::vector<TComplex> td(n);
  for (auto _ : state) {
    ApplyGating(s, grid, in.data(), td.data(), work);
    ApplyTransform(s, grid, td, td, work);
    benchmark::DoNotOptimize(td.data());
  }
  state.counters["points"] = n;
}
BENCHMARK(BM_GatingAndStep16001)->Unit(benchmark::kMicrosecond);

// One S11 trace of a 16001-point channel on the low-pass grid (1.125 MHz
// steps to 18 GHz) with gating, the low-pass step and cable loss on: the
// time-domain rerun after every sweep.
void BM_RecalculateTimeDomain16001(benchmark::State& state) {
  bench_channel::InstallChannelServices();
  bench_channel::Scanner().Analyzers = 1;
  bench_channel::Scanner().SweepState = 2;
  TMultyRange* range = bench_channel::NewRange();
  range->BeginUpdate();
  range->SetPointCount(16001);
  range->SetStartFrequency(1.0);
  range->SetStopFrequency(18000.0);
  range->EndUpdate();
  TPlainTraceView view;
  view.Range = range;
  view.CableLoss = true;
  view.CableVelocityFactor = 0.7;
  view.CableLossValue = 0.2;
  view.CableLossFrequency = 1000.0;
  {
    TMeasureList list(&view);
    list.AddMeasurement(0, 0, 0, 0);
    TMeasurement& t = *list.GetItem(0);
    t.SetLowPassFrequency();
    t.UpdateRange();
    for (int32_t k = 0; k < range->Count(); ++k) {
      const double f = range->Points[static_cast<size_t>(k)].Frequency * 1e6;
      const double a = -2 * M_PI * f * 3e-9, b = -2 * M_PI * f * 11e-9;
      range->SetCorrectedData(0, 0, k, TComplex(0.3 * std::cos(a) - 0.2 * std::cos(b), 0.3 * std::sin(a) - 0.2 * std::sin(b)));
    }
    t.EnableTransform = true;
    t.EnableGating = true;
    t.ResponseType = 2;
    t.GatingStart = 1e-9;
    t.GatingStop = 6e-9;
    t.TransformStart = -2e-9;
    t.TransformStop = 15e-9;
    t.Recalculate();
    for (auto _ : state) {
      t.RecalculateTimeDomain();
      benchmark::DoNotOptimize(t.DisplayData.data());
    }
    state.counters["points"] = t.PointCount();
  }
  range->Free();
}
BENCHMARK(BM_RecalculateTimeDomain16001)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
