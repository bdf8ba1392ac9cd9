// Full rebuild of a channel at 16001 points on 16 analyzers (16001 grid
// points, 16 x 16001 raw points, 256 x 16001 path points: about 4.4 million
// point records) and its destruction; also the rebuild of an existing
// channel on an unchanged point count and the ports-only rebuild. The raw
// points are tuned by the real synthesizer modules of model kind 8.
//
// Counters: records (point records held), record_MiB (their size), rss_MiB
// (resident memory the channel added), peak_MiB (the process's high-water
// mark of resident memory so far), failed (raw points that could not be
// tuned; 0 on a working set-up).
#include <benchmark/benchmark.h>

#include "BenchChannelSupport.h"

namespace {

using namespace bench_channel;

constexpr int32_t kPoints = 16001;
constexpr int32_t kAnalyzers = 16;
constexpr double kRecords = kPoints * (1.0 + kAnalyzers + kAnalyzers * kAnalyzers);
constexpr double kRecordBytes =
    kPoints * (sizeof(TParamPoint) + kAnalyzers * sizeof(TRawPoint) + kAnalyzers * kAnalyzers * sizeof(TSDataPoint));

// A channel of 16001 points built before any analyzer is connected (its
// ports and paths are empty).
TMultyRange* NewGridOnly() {
  Scanner().Analyzers = 0;
  TMultyRange* r = NewRange();
  r->SetPointCount(kPoints);
  return r;
}

void SetCounters(benchmark::State& state, double rssKiB, double failed) {
  state.counters["records"] = kRecords;
  state.counters["record_MiB"] = kRecordBytes / (1024.0 * 1024.0);
  state.counters["rss_MiB"] = rssKiB / 1024.0;
  state.counters["peak_MiB"] = StatusKiB("VmHWM") / 1024.0;
  state.counters["failed"] = failed;
}

// Full rebuild that allocates every point list.
void BM_FullRebuild_16001x16(benchmark::State& state) {
  InstallChannelServices();
  double rss = 0.0;
  double failed = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    TMultyRange* r = NewGridOnly();
    Scanner().Analyzers = kAnalyzers;
    const double before = StatusKiB("VmRSS");
    state.ResumeTiming();

    r->Rebuild(false);

    state.PauseTiming();
    rss = StatusKiB("VmRSS") - before;
    failed = FailedPoints(*r);
    benchmark::DoNotOptimize(r->SData[15][15]->Points.Data());
    r->Free();
    state.ResumeTiming();
  }
  SetCounters(state, rss, failed);
}
BENCHMARK(BM_FullRebuild_16001x16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Destruction of a fully built channel.
void BM_Destroy_16001x16(benchmark::State& state) {
  InstallChannelServices();
  for (auto _ : state) {
    state.PauseTiming();
    TMultyRange* r = NewGridOnly();
    Scanner().Analyzers = kAnalyzers;
    r->Rebuild(false);
    state.ResumeTiming();

    r->Free();
  }
  SetCounters(state, 0.0, 0.0);
}
BENCHMARK(BM_Destroy_16001x16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Construction and destruction together: a channel made on 16 analyzers,
// set to 16001 points, and freed.
void BM_CreateSetPointsFree_16001x16(benchmark::State& state) {
  InstallChannelServices();
  double failed = 0.0;
  for (auto _ : state) {
    Scanner().Analyzers = kAnalyzers;
    TMultyRange* r = NewRange();
    r->SetPointCount(kPoints);
    benchmark::DoNotOptimize(r->SData[15][15]->Points.Data());
    failed = FailedPoints(*r);
    r->Free();
  }
  SetCounters(state, 0.0, failed);
}
BENCHMARK(BM_CreateSetPointsFree_16001x16)->Unit(benchmark::kMillisecond)->UseRealTime();

// A stimulus change that keeps the point count: every list is rewritten in
// its existing storage.
void BM_RebuildSameCount_16001x16(benchmark::State& state) {
  InstallChannelServices();
  TMultyRange* r = NewGridOnly();
  Scanner().Analyzers = kAnalyzers;
  r->Rebuild(false);
  bool flip = false;
  for (auto _ : state) {
    r->SetStartFrequency(flip ? 1.0 : 2.0);
    flip = !flip;
    benchmark::DoNotOptimize(r->SData[15][15]->Points.Data());
  }
  SetCounters(state, 0.0, FailedPoints(*r));
  r->Free();
}
BENCHMARK(BM_RebuildSameCount_16001x16)->Unit(benchmark::kMillisecond)->UseRealTime();

// The rebuild after an analyzer was added: port 0 is copied to the others.
void BM_PortsOnlyRebuild_16001x16(benchmark::State& state) {
  InstallChannelServices();
  TMultyRange* r = NewGridOnly();
  Scanner().Analyzers = kAnalyzers;
  r->Rebuild(false);
  for (auto _ : state) {
    r->Rebuild(true);
    benchmark::DoNotOptimize(r->SData[15][15]->Points.Data());
  }
  SetCounters(state, 0.0, FailedPoints(*r));
  r->Free();
}
BENCHMARK(BM_PortsOnlyRebuild_16001x16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
