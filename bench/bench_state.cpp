// State files and CSV export of the whole program: sixteen channels of
// sixteen traces at 16001 points, save type "All".
//
//   BM_StateSave        SaveState of the instrument (text built, written
//                       through a temporary file and renamed)
//   BM_PlainAtomicWrite the same bytes written by WriteFileAtomic alone
//   BM_StateParse       the parsing part of LoadState (the INI store read)
//   BM_PlainRead        the same file read into memory alone
//   BM_StateLoad        the whole LoadState; minus BM_StateParse it is the
//                       rebuild of the channels, reported apart
//   BM_ChannelCsvText   the text of that file alone (no write, no sync)
//   BM_ChannelCsv       SaveChannelCsv of one channel (16 x 16001 points);
//                       bench/compare_csv.py times numpy's savetxt of the
//                       same numbers (OVRA_BENCH_CSV_DUMP names the file the
//                       benchmark leaves for it)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "BenchProgramSupport.h"
#include "app/AppModules.h"
#include "app/MainForm.h"
#include "channel/Range.h"
#include "core/FastIni.h"
#include "display/RangeViewFrame.h"
#include "display/TraceLinks.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/MeasurementCsv.h"

namespace {

struct TRig {
  std::string Folder;
  std::unique_ptr<TApplicationModules> Modules;
  std::string StateBytes;
};

TRig& Rig() {
  static TRig* rig = [] {
    bench_program::App();
    auto* r = new TRig;
    r->Folder = bench_program::TempFolder("/tmp/bench_state_XXXXXX");
    ovra::platform::SetProgramFolder(r->Folder);
    r->Modules = std::make_unique<TApplicationModules>();
    r->Modules->CreateAll();
    bench_program::PumpUntil([] { return MainFrm->GetRangeView(15) != nullptr; });
    MainFrm->MemoryUsage = [] { return uint64_t{0}; };
    MainFrm->SetChannelLayout(11);
    MainFrm->SaveType = 3;
    for (int i = 0; i < 16; ++i) {
      TRangeView* v = MainFrm->GetRangeView(i);
      v->GetRange()->SetPointCount(16001);
      while (v->Traces().Count() < 16) v->Traces().AddMeasurement(0, 0, 0, v->Traces().Count() % 8);
      TMeasureList* l = GetMeasureList(v->Traces());
      for (int k = 0; k < l->Count(); ++k) {
        TMeasurement* t = l->GetItem(k);
        t->DisplayData.resize(16001);
        for (size_t p = 0; p < t->DisplayData.size(); ++p)
          t->DisplayData[p] = TComplex{-40.0 + 1e-3 * static_cast<double>(p) * (k + 1), 0.25 * k - 1.0};
      }
    }
    MainFrm->SaveState("bench");
    ovra::platform::ReadWholeFile(r->Folder + "State/bench.cfg", r->StateBytes);
    return r;
  }();
  return *rig;
}

void BM_StateSave(benchmark::State& state) {
  TRig& r = Rig();
  for (auto _ : state) MainFrm->SaveState("bench");
  state.counters["bytes"] = static_cast<double>(r.StateBytes.size());
}
BENCHMARK(BM_StateSave)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainAtomicWrite(benchmark::State& state) {
  TRig& r = Rig();
  for (auto _ : state) ovra::platform::WriteFileAtomic(r.Folder + "State/plain.cfg", r.StateBytes);
  state.counters["bytes"] = static_cast<double>(r.StateBytes.size());
}
BENCHMARK(BM_PlainAtomicWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StateParse(benchmark::State& state) {
  TRig& r = Rig();
  for (auto _ : state) {
    TFastIni ini(r.Folder + "State/bench.cfg");
    benchmark::DoNotOptimize(ini.ReadInteger("Network analyzer", "Version", 0));
  }
}
BENCHMARK(BM_StateParse)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainRead(benchmark::State& state) {
  TRig& r = Rig();
  std::string bytes;
  for (auto _ : state) {
    ovra::platform::ReadWholeFile(r.Folder + "State/bench.cfg", bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StateLoad(benchmark::State& state) {
  Rig();
  for (auto _ : state) MainFrm->LoadState("bench");
}
BENCHMARK(BM_StateLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ChannelCsv(benchmark::State& state) {
  TRig& r = Rig();
  TMeasureList* l = GetMeasureList(MainFrm->GetRangeView(0)->Traces());
  for (auto _ : state) SaveChannelCsv(*l, r.Folder + "channel.csv");
  if (const char* dump = std::getenv("OVRA_BENCH_CSV_DUMP")) {
    // The numbers the file holds, as exact doubles, one row per point.
    std::string out;
    const TMeasurement* a = l->GetActive();
    char buf[64];
    for (size_t p = 0; p < a->DisplayData.size(); ++p) {
      std::snprintf(buf, sizeof buf, "%.17g", a->StimulusToRemote(a->GetStimulus(static_cast<int32_t>(p))));
      out += buf;
      for (int k = 0; k < l->Count(); ++k) {
        const TMeasurement* t = l->GetItem(k);
        const TComplex z = t->GetReadout(t->GetValuePair(static_cast<int32_t>(p)));
        std::snprintf(buf, sizeof buf, " %.17g %.17g", t->ValueToRemote(z.re), z.im);
        out += buf;
      }
      out += "\n";
    }
    ovra::platform::WriteFileAtomic(dump, out);
    ovra::platform::WriteFileAtomic(std::string(dump) + ".csv", ChannelCsvText(*l));
  }
}
BENCHMARK(BM_ChannelCsv)->Unit(benchmark::kMillisecond)->UseRealTime();

// The text of the same file alone (no file written, nothing synced).
void BM_ChannelCsvText(benchmark::State& state) {
  Rig();
  TMeasureList* l = GetMeasureList(MainFrm->GetRangeView(0)->Traces());
  for (auto _ : state) benchmark::DoNotOptimize(ChannelCsvText(*l).size());
}
BENCHMARK(BM_ChannelCsvText)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
