// The limit and ripple tests of one trace after a sweep: 100 limit segments
// tiling a 16001-point trace (upper and lower in turn, sloped, with both
// offsets) and a 5-row ripple table, each test reading the trace through
// its stimulus and value getters.
//
// With the environment variable OVRA_BENCH_LIMIT_DUMP naming a file, the
// benchmark writes its input and its results there as text for
// bench/compare_limit.py, which times numpy on the same data:
//
//   x <16001 stimuli>            y <16001 displayed values>
//   rel <RelativeArgument> <RelativeValue>
//   seg beg end begValue endValue type   (100 lines)
//   row beg end rippleLimit type         (5 lines)
//   runs K seg first last ...   bounds K seg beg end ...
//   rfails K point ...          rbounds K row beg end ...
//   rstat mean min max          (5 lines)
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "BenchChannelSupport.h"
#include "trace/LimitLine.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/TraceServices.h"

namespace {

constexpr int32_t kPoints = 16001;

class TLimitChannel {
 public:
  TLimitChannel() {
    bench_channel::InstallChannelServices();
    Range = bench_channel::NewRange();
    Range->BeginUpdate();
    Range->SetPointCount(kPoints);
    Range->SetStartFrequency(100.0);
    Range->SetStopFrequency(6100.0);
    Range->SetStartFrequency(100.0);
    Range->EndUpdate();
    View.Range = Range;
    List = std::make_unique<TMeasureList>(&View);
    List->AddMeasurement(0, 0, 0, 0);
    Trace = List->GetItem(0);
    Trace->UpdateRange();
    uint64_t seed = 2026;
    const auto uniform = [&seed] {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      return static_cast<double>(seed >> 11) * (1.0 / 9007199254740992.0);
    };
    // A filter-like response in dB with ripple and noise.
    for (size_t k = 0; k < Trace->DisplayData.size(); ++k) {
      Trace->DisplayData[k] = TComplex{-20.0 + 3.0 * std::sin(0.002 * k) + 0.8 * (uniform() - 0.5), 0.0};
    }
    TLimitLine& l = *Trace->LimitLine;
    l.RelativeArgument = 5.0;
    l.RelativeValue = 0.25;
    for (int32_t k = 0; k < 100; ++k) {
      const double beg = 95.0 + 60.0 * k;
      const bool upper = k % 2 == 0;
      const double v = upper ? -17.5 : -22.5;
      l.Segments.push_back(LimitSegment{beg, beg + 60.0, v, v + (upper ? 0.5 : -0.5), upper ? 2 : 1});
    }
    TRippleLine& r = *Trace->RippleLine;
    for (int32_t k = 0; k < 5; ++k) {
      RippleSegment row;
      row.BegArgument = 150.0 + 1150.0 * k;
      row.EndArgument = row.BegArgument + 1000.0;
      row.RippleLimit = 5.0;
      row.RippleType = 1;
      r.Segments.push_back(row);
    }
  }
  ~TLimitChannel() {
    List.reset();
    Range->Free();
  }

  void Dump(const char* path) {
    FILE* f = std::fopen(path, "w");
    if (!f) return;
    const auto n = static_cast<int32_t>(Trace->DisplayData.size());
    std::fprintf(f, "x");
    for (int32_t j = 0; j < n; ++j) std::fprintf(f, " %.17g", Trace->GetStimulus(j));
    std::fprintf(f, "\ny");
    for (int32_t j = 0; j < n; ++j) std::fprintf(f, " %.17g", Trace->GetValue(j));
    const TLimitLine& l = *Trace->LimitLine;
    const TRippleLine& r = *Trace->RippleLine;
    std::fprintf(f, "\nrel %.17g %.17g\n", l.RelativeArgument, l.RelativeValue);
    for (const LimitSegment& s : l.Segments)
      std::fprintf(f, "seg %.17g %.17g %.17g %.17g %d\n", s.BegArgument, s.EndArgument, s.BegValue, s.EndValue,
                   s.LimitType);
    for (const RippleSegment& s : r.Segments)
      std::fprintf(f, "row %.17g %.17g %.17g %d\n", s.BegArgument, s.EndArgument, s.RippleLimit, s.RippleType);
    std::fprintf(f, "runs %zu", l.FailSegments.size());
    for (const FailSegment& s : l.FailSegments) std::fprintf(f, " %d %d %d", s.SegmentIndex, s.FirstPoint, s.LastPoint);
    std::fprintf(f, "\nbounds %zu", l.FailBounds.size());
    for (const FailBound& b : l.FailBounds) std::fprintf(f, " %d %d %d", b.SegmentIndex, b.BegFail, b.EndFail);
    std::fprintf(f, "\nrfails %zu", r.FailPoints.size());
    for (int32_t p : r.FailPoints) std::fprintf(f, " %d", p);
    std::fprintf(f, "\nrbounds %zu", r.FailBounds.size());
    for (const FailBound& b : r.FailBounds) std::fprintf(f, " %d %d %d", b.SegmentIndex, b.BegFail, b.EndFail);
    std::fprintf(f, "\n");
    for (const RippleSegment& s : r.Segments)
      std::fprintf(f, "rstat %.17g %.17g %.17g\n", s.MeanValue, s.MinValue, s.MaxValue);
    std::fclose(f);
  }

  TMultyRange* Range = nullptr;
  TPlainTraceView View;
  std::unique_ptr<TMeasureList> List;
  TMeasurement* Trace = nullptr;
};

// Both tests as the end of a sweep runs them (the trace's points read once
// for both).
void BM_LimitRippleTest(benchmark::State& state) {
  TLimitChannel c;
  c.Trace->LimitTest = true;
  c.Trace->RippleTest = true;
  for (auto _ : state) {
    TestLimitAndRipple(*c.Trace);
    benchmark::DoNotOptimize(c.Trace->LimitLine->FailSegments.data());
    benchmark::DoNotOptimize(c.Trace->RippleLine->FailPoints.data());
  }
  state.counters["runs"] = static_cast<double>(c.Trace->LimitLine->FailSegments.size());
  state.counters["ripple_fails"] = static_cast<double>(c.Trace->RippleLine->FailPoints.size());
  if (const char* dump = std::getenv("OVRA_BENCH_LIMIT_DUMP"); dump && *dump) c.Dump(dump);
}
BENCHMARK(BM_LimitRippleTest)->Unit(benchmark::kMicrosecond);

// The same on the full scan (every point for every row): what restricting
// each row to its own points saves.
void BM_LimitRippleTestFullScan(benchmark::State& state) {
  TLimitChannel c;
  TLimitTestPoints p;
  for (auto _ : state) {
    p.Read(*c.Trace);
    p.Ascending = false;
    c.Trace->LimitLine->TestPoints(p);
    c.Trace->RippleLine->TestPoints(p);
    benchmark::DoNotOptimize(c.Trace->LimitLine->FailSegments.data());
  }
}
BENCHMARK(BM_LimitRippleTestFullScan)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
