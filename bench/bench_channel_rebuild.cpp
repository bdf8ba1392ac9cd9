// Full rebuild of a channel at 16001 points on 16 analyzers (16001 grid
// points, 16 x 16001 raw points, 256 x 16001 path points: about 4.4 million
// point records) and its destruction; also the rebuild of an existing
// channel on an unchanged point count and the ports-only rebuild.
//
// Counters: records (point records held), record_MiB (their size), rss_MiB
// (resident memory the channel added), peak_MiB (the process's high-water
// mark of resident memory so far).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "channel/ChannelServices.h"
#include "channel/Range.h"
#include "core/FStorage.h"

namespace {

// Minimal services: model kind 8 (1..18000 MHz) and a settable analyzer count.
struct BenchDevice : IChannelDevice {
  int32_t ModelIndex() const override { return 8; }
  std::string GetMakerName() const override { return ""; }
  std::string GetModelName() const override { return ""; }
  std::string GetSerialText(int32_t) const override { return ""; }
  std::string GetSoftwareVersion() const override { return ""; }
  std::string GetHardwareVersionText(int32_t) const override { return ""; }
};

struct BenchSynth : IChannelSynthesizers {
  double MinFrequency(int32_t) const override { return 1.0; }
  double MaxFrequency(int32_t) const override { return 18000.0; }
  double FrequencyStep(int32_t, double f) const override { return f > 6000.0 ? 5.727e-5 : 1.9088e-5; }
};

struct BenchScanner : IChannelScanner {
  TFContainer Container;
  int32_t Analyzers = 0;
  TFContainer* RangeOwner() override { return &Container; }
  int32_t AnalyzerCount() const override { return Analyzers; }
  int32_t GetSweepState() const override { return 0; }
  bool GetRFOff() const override { return false; }
  double GetRefOffset(int32_t) const override { return 0.0; }
  bool BypassRipple() const override { return false; }
};

BenchDevice gDevice;
BenchSynth gSynth;
BenchScanner gScanner;

void Install() {
  ChannelServices.Device = &gDevice;
  ChannelServices.Synthesizers = &gSynth;
  ChannelServices.Scanner = &gScanner;
}

// A /proc/self/status value in KiB ("VmRSS", "VmHWM").
double StatusKiB(const char* key) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0.0;
  char line[256];
  double value = 0.0;
  const size_t n = std::strlen(key);
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, key, n) == 0 && line[n] == ':') {
      value = std::strtod(line + n + 1, nullptr);
      break;
    }
  }
  std::fclose(f);
  return value;
}

constexpr int32_t kPoints = 16001;
constexpr int32_t kAnalyzers = 16;
constexpr double kRecords = kPoints * (1.0 + kAnalyzers + kAnalyzers * kAnalyzers);
constexpr double kRecordBytes =
    kPoints * (sizeof(TParamPoint) + kAnalyzers * sizeof(TRawPoint) + kAnalyzers * kAnalyzers * sizeof(TSDataPoint));

// A channel of 16001 points built before any analyzer is connected (its
// ports and paths are empty).
TMultyRange* NewGridOnly() {
  gScanner.Analyzers = 0;
  TMultyRange* r = TFObject::Create<TMultyRange>(gScanner.RangeOwner());
  r->SetPointCount(kPoints);
  return r;
}

void SetCounters(benchmark::State& state, double rssKiB) {
  state.counters["records"] = kRecords;
  state.counters["record_MiB"] = kRecordBytes / (1024.0 * 1024.0);
  state.counters["rss_MiB"] = rssKiB / 1024.0;
  state.counters["peak_MiB"] = StatusKiB("VmHWM") / 1024.0;
}

// Full rebuild that allocates every point list.
void BM_FullRebuild_16001x16(benchmark::State& state) {
  Install();
  double rss = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    TMultyRange* r = NewGridOnly();
    gScanner.Analyzers = kAnalyzers;
    const double before = StatusKiB("VmRSS");
    state.ResumeTiming();

    r->Rebuild(false);

    state.PauseTiming();
    rss = StatusKiB("VmRSS") - before;
    benchmark::DoNotOptimize(r->SData[15][15]->Points.Data());
    r->Free();
    state.ResumeTiming();
  }
  SetCounters(state, rss);
}
BENCHMARK(BM_FullRebuild_16001x16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Destruction of a fully built channel.
void BM_Destroy_16001x16(benchmark::State& state) {
  Install();
  for (auto _ : state) {
    state.PauseTiming();
    TMultyRange* r = NewGridOnly();
    gScanner.Analyzers = kAnalyzers;
    r->Rebuild(false);
    state.ResumeTiming();

    r->Free();
  }
  SetCounters(state, 0.0);
}
BENCHMARK(BM_Destroy_16001x16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Construction and destruction together: a channel made on 16 analyzers,
// set to 16001 points, and freed.
void BM_CreateSetPointsFree_16001x16(benchmark::State& state) {
  Install();
  for (auto _ : state) {
    gScanner.Analyzers = kAnalyzers;
    TMultyRange* r = TFObject::Create<TMultyRange>(gScanner.RangeOwner());
    r->SetPointCount(kPoints);
    benchmark::DoNotOptimize(r->SData[15][15]->Points.Data());
    r->Free();
  }
  SetCounters(state, 0.0);
}
BENCHMARK(BM_CreateSetPointsFree_16001x16)->Unit(benchmark::kMillisecond)->UseRealTime();

// A stimulus change that keeps the point count: every list is rewritten in
// its existing storage.
void BM_RebuildSameCount_16001x16(benchmark::State& state) {
  Install();
  TMultyRange* r = NewGridOnly();
  gScanner.Analyzers = kAnalyzers;
  r->Rebuild(false);
  bool flip = false;
  for (auto _ : state) {
    r->SetStartFrequency(flip ? 1.0 : 2.0);
    flip = !flip;
    benchmark::DoNotOptimize(r->SData[15][15]->Points.Data());
  }
  SetCounters(state, 0.0);
  r->Free();
}
BENCHMARK(BM_RebuildSameCount_16001x16)->Unit(benchmark::kMillisecond)->UseRealTime();

// The rebuild after an analyzer was added: port 0 is copied to the others.
void BM_PortsOnlyRebuild_16001x16(benchmark::State& state) {
  Install();
  TMultyRange* r = NewGridOnly();
  gScanner.Analyzers = kAnalyzers;
  r->Rebuild(false);
  for (auto _ : state) {
    r->Rebuild(true);
    benchmark::DoNotOptimize(r->SData[15][15]->Points.Data());
  }
  SetCounters(state, 0.0);
  r->Free();
}
BENCHMARK(BM_PortsOnlyRebuild_16001x16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
