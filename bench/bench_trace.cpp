// Trace processing on a 16001-point linear channel with 16 traces: the nine
// scalar formats and seven Smith and polar ones, all with a phase offset and
// an electrical delay, impedance conversion on two, 1 % smoothing on four,
// max hold on two.
//
// BM_TraceRecalculate16 runs one full recalculation of all 16 traces.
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
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/TraceServices.h"

namespace {

constexpr int32_t kPoints = 16001;

struct TBenchView : ITraceRangeView {
  TMultyRange* Range = nullptr;
  int32_t Divisions() const override { return 10; }
  bool SubViewMaximized() const override { return false; }
  bool SweepMaximizedOnly() const override { return false; }
  int32_t MarkerAlign() const override { return 0; }
  bool EnableCableLoss() const override { return false; }
  double VelocityFactor() const override { return 1.0; }
  double Loss() const override { return 0.0; }
  double Frequency() const override { return 0.0; }
  TMultyRange* GetRange() const override { return Range; }
  int32_t GetCalibrationKind(int32_t, int32_t) const override { return 0; }
  void OnChange(TFObject*) override {}
  void RequestRepaint() override {}
  void LayoutSubViews() override {}
  void SetMarkerAlign(int32_t) override {}
  void RebuildAfterRangeChange() override {}
  int32_t GetSubViewIndex(const TMeasurement*) const override { return 0; }
  TTraceRect GetSubViewRect(int32_t) const override { return {}; }
};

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
  TBenchChannel() {
    bench_channel::InstallChannelServices();
    bench_channel::Scanner().Analyzers = 2;
    bench_channel::Scanner().SweepState = 2;
    Range = bench_channel::NewRange();
    Range->BeginUpdate();
    Range->SetPointCount(kPoints);
    Range->SetStartFrequency(100.0);
    Range->SetStopFrequency(6100.0);
    Range->SetStartFrequency(100.0);
    Range->EndUpdate();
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
    std::fclose(f);
  }

  TMultyRange* Range = nullptr;
  TBenchView View;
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

}  // namespace

BENCHMARK_MAIN();
