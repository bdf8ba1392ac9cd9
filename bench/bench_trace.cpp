// Trace processing on a 16001-point linear channel with 16 traces: the nine
// scalar formats and seven Smith and polar ones, all with a phase offset and
// an electrical delay, impedance conversion on two, 1 % smoothing on four,
// max hold on two.
//
// BM_TraceRecalculate16 runs one full recalculation of all 16 traces;
// BM_TraceRecalculateMemory16 the same with one memory per trace and "D/M".
// BM_TraceUpdatePoint16 feeds a sweep point by point through UpdatePoint of
// the 16 traces with smoothing off; its counter "per_point" is the time per
// channel point (all 16 traces). BM_TraceMemory reports the heap a trace
// holds ("bytes_per_trace") and the growth of the process over 1000 sweeps
// ("growth_kib").
//
// With the environment variable OVRA_BENCH_TRACE_DUMP naming a file, the
// benchmark writes the channel's frequencies, the four S-parameters and
// every trace's DisplayData after one full recalculation to it (raw
// little-endian doubles; bench/compare_trace.py reads them, recomputes them
// with numpy and checks the agreement).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "BenchChannelSupport.h"
#include "trace/FormatList.h"
#include "channel/MemoRange.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/MemoryList.h"
#include "trace/TraceServices.h"

namespace {

constexpr int32_t kPoints = 16001;

// The trace set; the same table is in bench/compare_trace.py.
struct TTraceSetup {
  int32_t Format, RPort, SPort;
  bool Conversion, Smoothing;
  int32_t Hold;
};
constexpr TTraceSetup kTraces[16] = {
    {0, 0, 0, false, true, 1},   {1, 1, 0, false, true, 0},   {2, 1, 0, false, false, 0},
    {3, 1, 0, false, false, 0},  {4, 0, 0, false, false, 1},  {5, 0, 0, true, false, 0},
    {6, 1, 0, true, false, 0},   {7, 0, 1, false, true, 0},   {17, 1, 1, false, false, 0},
    {8, 0, 0, false, false, 0},  {9, 1, 1, false, true, 0},   {10, 0, 0, false, false, 0},
    {11, 1, 1, false, false, 0}, {12, 0, 0, false, false, 0}, {13, 1, 0, false, false, 0},
    {14, 0, 1, false, false, 0},
};
constexpr double kPhaseOffset = 15.0;
constexpr double kDelay = 1.2e-9;

class TBenchChannel {
 public:
  // withMemory: every trace also holds one memory, taken from the channel's
  // first data, and shows "D/M" of new data over it.
  explicit TBenchChannel(bool withMemory = false) {
    Range = bench_channel::NewTraceRange(kPoints);
    for (int32_t i = 0; i < 2; ++i) {
      for (int32_t j = 0; j < 2; ++j) {
        for (int32_t k = 0; k < Range->Count(); ++k) {
          const double f = Range->Points[static_cast<size_t>(k)].Frequency;
          const double mag = 0.1 + 0.3 * (i + 1) * (j + 1) / 4.0 + 0.05 * std::sin(0.011 * k + i + 2 * j);
          const double ph = -0.004 * f * (1 + i + j) + 0.3 * j;
          Range->SetCorrectedData(i, j, k, TComplex{mag * std::cos(ph), mag * std::sin(ph)});
        }
      }
    }
    View.Range = Range;
    List = std::make_unique<TMeasureList>(&View);
    for (const TTraceSetup& s : kTraces) {
      List->AddMeasurement(0, s.RPort, s.SPort, s.Format);
      TMeasurement& t = *List->GetItem(List->Count() - 1);
      t.PhaseOffset = kPhaseOffset;
      t.ElectricalDelay = kDelay;
      t.ConversionOn = s.Conversion;
      t.Smoothing = s.Smoothing;
      t.HoldType = s.Hold;
    }
    for (int32_t k = 0; k < List->Count(); ++k) List->GetItem(k)->UpdateRange();
    if (withMemory) {
      for (int32_t k = 0; k < List->Count(); ++k) List->GetItem(k)->MemoryList->AddMemory();
      // New data: another magnitude ripple and a phase offset per parameter.
      for (int32_t i = 0; i < 2; ++i) {
        for (int32_t j = 0; j < 2; ++j) {
          for (int32_t k = 0; k < Range->Count(); ++k) {
            const TComplex v = Range->GetCorrectedData(i, j, k);
            const double a = 1.0 + 0.2 * std::sin(0.003 * k + i), ph = 0.1 + 0.05 * j + 0.0002 * k;
            Range->SetCorrectedData(i, j, k, TComplex{a * (v.re * std::cos(ph) - v.im * std::sin(ph)),
                                                      a * (v.re * std::sin(ph) + v.im * std::cos(ph))});
          }
        }
      }
      for (int32_t k = 0; k < List->Count(); ++k) List->GetItem(k)->SetDataMath(0);
    }
  }
  ~TBenchChannel() {
    List.reset();
    Range->Free();
  }

  void RecalculateAll() {
    for (int32_t k = 0; k < List->Count(); ++k) List->GetItem(k)->Recalculate();
  }

  void Dump(const char* path) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return;
    for (int32_t k = 0; k < Range->Count(); ++k) std::fwrite(&Range->Points[static_cast<size_t>(k)].Frequency, 8, 1, f);
    for (int32_t i = 0; i < 2; ++i) {
      for (int32_t j = 0; j < 2; ++j) {
        for (int32_t k = 0; k < Range->Count(); ++k) {
          const TComplex v = Range->GetCorrectedData(i, j, k);
          std::fwrite(&v, 16, 1, f);
        }
      }
    }
    for (int32_t t = 0; t < List->Count(); ++t) {
      const TComplexBuffer& d = List->GetItem(t)->DisplayData;
      std::fwrite(d.data(), 16, d.size(), f);
    }
    // With memories: each memory's stored values, then its displayed data.
    for (int32_t t = 0; t < List->Count(); ++t) {
      const TMemoryList& memories = *List->GetItem(t)->MemoryList;
      if (memories.Count() == 0) continue;
      const TMemoryTrace& m = *memories.GetActive();
      for (size_t k = 0; k < m.GetRange()->Points.Count(); ++k) std::fwrite(&m.GetRange()->Points[k].Value, 16, 1, f);
      std::fwrite(m.DisplayData.data(), 16, m.DisplayData.size(), f);
    }
    std::fclose(f);
  }

  TMultyRange* Range = nullptr;
  TPlainTraceView View;
  std::unique_ptr<TMeasureList> List;
};

TBenchChannel& Channel() {
  static TBenchChannel channel;
  return channel;
}

void BM_TraceRecalculate16(benchmark::State& state) {
  TBenchChannel& c = Channel();
  for (auto _ : state) {
    c.RecalculateAll();
    benchmark::DoNotOptimize(c.List->GetItem(0)->DisplayData.data());
  }
  if (const char* dump = std::getenv("OVRA_BENCH_TRACE_DUMP"); dump && *dump) c.Dump(dump);
  state.counters["per_point"] = benchmark::Counter(static_cast<double>(state.iterations()) * kPoints,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TraceRecalculate16)->Unit(benchmark::kMillisecond);

// The same 16 traces, each with one memory and "D/M" over it: the data math
// in every acquisition and the memories' own recalculation. With
// OVRA_BENCH_TRACE_MEMORY_DUMP naming a file, the dump of
// BM_TraceRecalculate16 followed by each memory's stored values and
// displayed data is written to it.
TBenchChannel& MemoryChannel() {
  static TBenchChannel channel(true);
  return channel;
}

void BM_TraceRecalculateMemory16(benchmark::State& state) {
  TBenchChannel& c = MemoryChannel();
  for (auto _ : state) {
    c.RecalculateAll();
    benchmark::DoNotOptimize(c.List->GetItem(0)->DisplayData.data());
  }
  if (const char* dump = std::getenv("OVRA_BENCH_TRACE_MEMORY_DUMP"); dump && *dump) c.Dump(dump);
  state.counters["per_point"] = benchmark::Counter(static_cast<double>(state.iterations()) * kPoints,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TraceRecalculateMemory16)->Unit(benchmark::kMillisecond);

void BM_TraceUpdatePoint16(benchmark::State& state) {
  TBenchChannel& c = Channel();
  std::vector<bool> smoothing;
  for (int32_t k = 0; k < c.List->Count(); ++k) {
    smoothing.push_back(c.List->GetItem(k)->Smoothing);
    c.List->GetItem(k)->Smoothing = false;
  }
  TSDataRange* paths[2][2] = {{c.Range->SData[0][0].get(), c.Range->SData[0][1].get()},
                              {c.Range->SData[1][0].get(), c.Range->SData[1][1].get()}};
  int64_t points = 0;
  for (auto _ : state) {
    // One sweep: each point as the channel reports it.
    for (int32_t k = 0; k < kPoints; ++k) {
      for (auto& row : paths) {
        for (TSDataRange* p : row) {
          p->MeasuredCount = k;
          p->LastUpdatedPoint = k;
        }
      }
      for (int32_t t = 0; t < c.List->Count(); ++t) c.List->GetItem(t)->UpdatePoint();
    }
    points += kPoints;
  }
  for (int32_t k = 0; k < c.List->Count(); ++k) c.List->GetItem(k)->Smoothing = smoothing[static_cast<size_t>(k)];
  state.counters["per_point"] =
      benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TraceUpdatePoint16)->Unit(benchmark::kMillisecond);

void BM_TraceMemory(benchmark::State& state) {
  TBenchChannel& c = Channel();
  double growth = 0.0;
  for (auto _ : state) {
    c.RecalculateAll();
    const double before = bench_channel::StatusKiB("VmRSS");
    for (int sweep = 0; sweep < 1000; ++sweep) {
      for (int32_t t = 0; t < c.List->Count(); ++t) {
        TMeasurement& m = *c.List->GetItem(t);
        m.UpdateRange();
      }
    }
    growth = bench_channel::StatusKiB("VmRSS") - before;
  }
  // The heap a trace holds: its buffers, the smoothing weights, the scale
  // records and the owned objects.
  const TMeasurement& t = *c.List->GetItem(0);
  double bytes = 0.0;
  for (const TComplexBuffer* b : {&t.AcquiredData, &t.ProcessedData, &t.FormattedData, &t.DisplayData, &t.HoldData}) {
    bytes += static_cast<double>(b->capacity() * sizeof(TComplex));
  }
  for (const TComplexBuffer& w : t.WorkData) bytes += static_cast<double>(w.capacity() * sizeof(TComplex));
  bytes += sizeof(TMeasurement) + 18.0 * sizeof(TFormat) + 4096.0;
  state.counters["bytes_per_trace"] = bytes;
  state.counters["growth_kib"] = growth;
}
BENCHMARK(BM_TraceMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// The searches on every trace after a recalculation: the maximum over the
// whole trace and the band-pass bandwidth 3 below it. With the environment
// variable OVRA_BENCH_TRACE_SEARCH_DUMP naming a file, each trace's results
// are written to it as six doubles: found maximum (1 or 0), its position,
// found bandwidth (1 or 0), reference value, left and right stimulus.
void BM_TraceRecalculateSearch16(benchmark::State& state) {
  TBenchChannel& c = Channel();
  const int32_t n = c.List->Count();
  std::vector<double> results(static_cast<size_t>(n) * 6);
  TBandwidthSettings bw;
  bw.BandwidthSearch = true;
  bw.BandwidthValue = -3.0;
  for (auto _ : state) {
    c.RecalculateAll();
    for (int32_t k = 0; k < n; ++k) {
      const TMeasurement& t = *c.List->GetItem(k);
      const double first = t.GetStimulus(0);
      const double last = t.GetStimulus(static_cast<int32_t>(t.DisplayData.size()) - 1);
      double* r = &results[static_cast<size_t>(k) * 6];
      r[0] = t.SearchMaxMin(true, r[1], first, last) ? 1.0 : 0.0;
      r[2] = t.SearchBandwidth(bw, r[4], r[5], r[3]) ? 1.0 : 0.0;
    }
    benchmark::DoNotOptimize(results.data());
  }
  if (const char* dump = std::getenv("OVRA_BENCH_TRACE_SEARCH_DUMP"); dump && *dump) {
    if (FILE* f = std::fopen(dump, "wb")) {
      std::fwrite(results.data(), sizeof(double), results.size(), f);
      std::fclose(f);
    }
  }
}
BENCHMARK(BM_TraceRecalculateSearch16)->Unit(benchmark::kMillisecond);

// One trace on a 16001-point channel of the sweep given by the argument (0
// linear, 1 logarithmic, 4 one hundred segments with gaps), noisy values.
class TAxisChannel {
 public:
  explicit TAxisChannel(int32_t sweep) {
    bench_channel::InstallChannelServices();
    Range = bench_channel::NewRange();
    Range->BeginUpdate();
    Range->SetPointCount(kPoints);
    Range->SetStartFrequency(100.0);
    Range->SetStopFrequency(6100.0);
    Range->SetStartFrequency(100.0);
    Range->EndUpdate();
    if (sweep == 4) {
      Range->Segments.Clear();
      // 100 segments of 160 points (the last 161), 50 MHz wide, 10 MHz apart.
      for (int32_t k = 0; k < 100; ++k) {
        Range->Segments.Add({100.0 + 60.0 * k, 150.0 + 60.0 * k, k == 99 ? 161 : 160, 1000, 0.0, 0.0});
      }
    }
    if (sweep != 0) Range->SetSweepMode(sweep);
    View.Range = Range;
    List = std::make_unique<TMeasureList>(&View);
    List->AddMeasurement(0, 0, 0, 0);
    Trace = List->GetItem(0);
    Trace->UpdateRange();
    uint64_t seed = 12345;
    const auto uniform = [&seed] {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      return static_cast<double>(seed >> 11) * (1.0 / 9007199254740992.0);
    };
    for (TComplex& v : Trace->DisplayData) v = TComplex{10.0 * std::sin(uniform() * 6.283) + 4.0 * uniform(), 0.0};
    const double first = Trace->GetStimulus(0);
    const double last = Trace->GetStimulus(static_cast<int32_t>(Trace->DisplayData.size()) - 1);
    Stimuli.resize(4096);
    for (double& x : Stimuli) x = first + (last - first) * uniform();
  }
  ~TAxisChannel() {
    List.reset();
    Range->Free();
  }
  TMultyRange* Range = nullptr;
  TPlainTraceView View;
  std::unique_ptr<TMeasureList> List;
  TMeasurement* Trace = nullptr;
  std::vector<double> Stimuli;
};

void BM_TracePointIndexInterpolate(benchmark::State& state) {
  TAxisChannel c(static_cast<int32_t>(state.range(0)));
  const TMeasurement& t = *c.Trace;
  double sum = 0.0;
  int64_t calls = 0;
  for (auto _ : state) {
    for (double x : c.Stimuli) sum += t.GetPointIndex(x) + t.InterpolateValue(x);
    calls += static_cast<int64_t>(c.Stimuli.size());
  }
  benchmark::DoNotOptimize(sum);
  state.counters["ns_per_call"] = benchmark::Counter(static_cast<double>(calls) * 1e-9,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TracePointIndexInterpolate)->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

// The highest-peak search on a noisy trace (a few peaks over noise).
void BM_TraceHighestPeak(benchmark::State& state) {
  TAxisChannel c(0);
  TMeasurement& t = *c.Trace;
  for (size_t k = 0; k < t.DisplayData.size(); ++k) {
    const double x = static_cast<double>(k) / 16000.0;
    t.DisplayData[k].re += 20.0 * std::exp(-std::pow((x - 0.3) * 200.0, 2)) + 25.0 * std::exp(-std::pow((x - 0.7) * 300.0, 2));
  }
  TMarkerSearchSettings m;
  m.MarkerSearch = 3;
  m.PeakExcursion = 3.0;
  const double first = t.GetStimulus(0);
  const double last = t.GetStimulus(kPoints - 1);
  double p = 0.0;
  for (auto _ : state) {
    p = 0.5;
    benchmark::DoNotOptimize(t.SearchTrace(m, p, first, last));
  }
  state.counters["position"] = p;
}
BENCHMARK(BM_TraceHighestPeak)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
