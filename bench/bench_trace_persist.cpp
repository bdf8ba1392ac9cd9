// The trace side of a state file: a 16001-point channel of 16 traces, each
// with 15 markers, a 50-segment limit table and one memory, saved through
// TFastIni to a file and read back into a fresh trace list.
//
// BM_TracePersistRoundTrip times save, file write, file read and load
// (target: at most 50 ms); its counters are the bytes written
// ("file_bytes") and the heap one memory trace holds ("bytes_per_memory").
// BM_TracePersistSave and BM_TracePersistLoad time the two halves. No peer
// reads this format.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "BenchChannelSupport.h"
#include "channel/MemoRange.h"
#include "core/FastIni.h"
#include "trace/LimitLine.h"
#include "trace/MarkersUnit.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/MemoryList.h"
#include "trace/TraceServices.h"

namespace {

constexpr int32_t kPoints = 16001;

class TPersistChannel {
 public:
  TPersistChannel() {
    Range = bench_channel::NewTraceRange(kPoints);
    for (int32_t i = 0; i < 2; ++i) {
      for (int32_t j = 0; j < 2; ++j) {
        for (int32_t k = 0; k < Range->Count(); ++k) {
          const double mag = 0.2 + 0.1 * (i + j) + 0.05 * std::sin(0.013 * k + i);
          const double ph = -0.0041 * k * (1 + i + j);
          Range->SetCorrectedData(i, j, k, TComplex{mag * std::cos(ph), mag * std::sin(ph)});
        }
      }
    }
    View.Range = Range;
    List = std::make_unique<TMeasureList>(&View);
    for (int32_t t = 0; t < 16; ++t) {
      List->AddMeasurement(0, t % 2, (t / 2) % 2, t % 8);
      TMeasurement& m = *List->GetItem(t);
      m.UpdateRange();
      for (int32_t k = 0; k < 15; ++k) {
        m.MarkerList->AddMarker();
        m.MarkerList->Item(static_cast<size_t>(k))->SetStimulus(150.0 + 390.0 * k);
      }
      for (int32_t s = 0; s < 50; ++s) {
        m.LimitLine->AddSegment(s);
        m.LimitLine->SetBegArgument(s, 100.0 + 120.0 * s);
        m.LimitLine->SetEndArgument(s, 220.0 + 120.0 * s);
        m.LimitLine->SetBegValue(s, -10.0 + 0.1 * s);
        m.LimitLine->SetEndValue(s, -9.0 + 0.1 * s);
        m.LimitLine->SetLimitType(s, 1 + s % 2);
      }
      m.MemoryList->AddMemory();
    }
    File = (std::filesystem::temp_directory_path() / "ovra_bench_trace_persist.cfg").string();
  }
  ~TPersistChannel() {
    std::remove(File.c_str());
    List.reset();
    Range->Free();
  }

  void Save() {
    TFastIni ini(File);
    ini.Clear();
    List->SaveToIni(ini, "Channel0");
    ini.UpdateFile();
  }
  void Load(TMeasureList& into) {
    TFastIni ini(File);
    into.LoadFromIni(ini, "Channel0");
  }

  TMultyRange* Range = nullptr;
  TPlainTraceView View;
  std::unique_ptr<TMeasureList> List;
  std::string File;
};

TPersistChannel& Channel() {
  static TPersistChannel channel;
  return channel;
}

double MemoryBytes(const TMemoryTrace& m) {
  double bytes = sizeof(TMemoryTrace) + sizeof(TMemoRange);
  for (const auto* b : {&m.AcquiredData, &m.ProcessedData, &m.FormattedData, &m.DisplayData, &m.TransformWork,
                        &m.GatingWork}) {
    bytes += static_cast<double>(b->capacity() * sizeof(TComplex));
  }
  bytes += static_cast<double>(m.GetRange()->Points.Count() * sizeof(TMemoPoint));
  bytes += static_cast<double>(m.KaiserWindow.Coefficients.capacity() * sizeof(double));
  bytes += static_cast<double>(m.TimeGate.Response.capacity() * sizeof(TComplex));
  return bytes;
}

void BM_TracePersistRoundTrip(benchmark::State& state) {
  TPersistChannel& c = Channel();
  TMeasureList fresh(&c.View);
  for (auto _ : state) {
    c.Save();
    c.Load(fresh);
    benchmark::DoNotOptimize(fresh.GetItem(0));
  }
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(c.File));
  state.counters["bytes_per_memory"] = MemoryBytes(*fresh.GetItem(0)->MemoryList->GetActive());
  state.counters["traces"] = fresh.Count();
}
BENCHMARK(BM_TracePersistRoundTrip)->Unit(benchmark::kMillisecond);

void BM_TracePersistSave(benchmark::State& state) {
  TPersistChannel& c = Channel();
  for (auto _ : state) c.Save();
}
BENCHMARK(BM_TracePersistSave)->Unit(benchmark::kMillisecond);

void BM_TracePersistLoad(benchmark::State& state) {
  TPersistChannel& c = Channel();
  c.Save();
  TMeasureList fresh(&c.View);
  for (auto _ : state) {
    c.Load(fresh);
    benchmark::DoNotOptimize(fresh.GetItem(0));
  }
}
BENCHMARK(BM_TracePersistLoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
