// The Touchstone recall of the Recall Touchstone dialog on the whole
// program: a 16001-point two-port file read, checked against the channel's
// grid and interpolated into memory traces of a 16001-point channel.
//
//   BM_RecallActiveMemory   the active trace's memory (one trace)
//   BM_RecallAllMemories16  the memory of every trace, sixteen traces
//   ...WithMemoryPanel      the same with the status bar's memory panel
//                           reading the process's private bytes from
//                           /proc at every trace refresh, as the program
//                           does (the plain runs stub that reading, as
//                           bench_state does)
//
// The file lies on the channel's own grid, written as an analyzer writes
// it ("%.9E", Hz). OVRA_BENCH_RECALL_FILE names where it is written, so
// that bench/compare_touchstone_recall.py can time scikit-rf reading the
// same file and interpolating it onto that grid. The environment variable
// OVRA_BENCH_BLOCKS limits the number of blocks the reader cuts the file's
// data lines into (1: all on the calling thread).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchProgramSupport.h"
#include "app/AppModules.h"
#include "app/MainForm.h"
#include "channel/MemoRange.h"
#include "channel/Range.h"
#include "core/FixtParam.h"
#include "core/ProcessHelpers.h"
#include "dialogs/setup/RecallTouchstoneUnit.h"
#include "display/RangeViewFrame.h"
#include "display/TraceLinks.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "platform/qt/MessageBoxes.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/MemoryList.h"

namespace {

constexpr int kPoints = 16001;

// Questions of the reader answered "keep the channel, interpolate".
class TQuietBoxes : public ovra::platform::IMessageBoxes {
 public:
  void ShowError(const std::string&) override { ++Errors; }
  void ShowMessage(const std::string&, const std::string&) override { ++Errors; }
  TAnswer AskYesNoCancel(const std::string&, const std::string&) override { return No; }
  TAnswer AskYesNo(const std::string&, const std::string&) override { return No; }
  int Errors = 0;
};

struct TRig {
  std::string Folder;
  std::string File;
  std::unique_ptr<TApplicationModules> Modules;
  TQuietBoxes Boxes;
};

std::string Number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9E", v);
  return buf;
}

TRig& Rig() {
  static TRig* rig = [] {
    bench_program::App();
    auto* r = new TRig;
    ovra::platform::SetMessageBoxes(&r->Boxes);
    r->Folder = bench_program::TempFolder("/tmp/bench_recall_XXXXXX");
    ovra::platform::SetProgramFolder(r->Folder);
    r->Modules = std::make_unique<TApplicationModules>();
    r->Modules->CreateAll();
    bench_program::PumpUntil([] { return MainFrm->GetRangeView(0) != nullptr; });
    TRangeView* v = MainFrm->GetRangeView(0);
    TMultyRange* range = v->GetRange();
    range->SetPointCount(kPoints);
    // The file on the channel's grid.
    std::string text = "! Recall benchmark\r\n# HZ S RI R 50\r\n";
    text.reserve(static_cast<size_t>(kPoints) * 150);
    for (int k = 0; k < range->Count(); ++k) {
      text += Number(range->Points[static_cast<size_t>(k)].Frequency * 1e6);
      for (int s = 0; s < 4; ++s) {
        const double mag = 0.2 + 0.15 * s + 0.05 * std::sin(0.37 * k + s);
        const double ph = -2e-3 * k * (s + 1) + 0.3 * s;
        for (double x : {mag * std::cos(ph), mag * std::sin(ph)}) text += (x < 0 ? "\t" : "\t ") + Number(x);
      }
      text += "\r\n";
    }
    const char* named = std::getenv("OVRA_BENCH_RECALL_FILE");
    r->File = named ? named : r->Folder + "recall.s2p";
    if (!ovra::platform::WriteFileAtomic(r->File, text)) std::abort();
    if (const char* env = std::getenv("OVRA_BENCH_BLOCKS"); env && *env) {
      TTouchstoneReadOptions o = GetTouchstoneReadOptions();
      o.MaxBlocks = static_cast<unsigned>(std::atoi(env));
      SetTouchstoneReadOptions(o);
    }
    return r;
  }();
  return *rig;
}

// The traces of channel 0: n of them, the first active.
void Traces(int n) {
  TRangeView* v = MainFrm->GetRangeView(0);
  while (v->Traces().Count() < n) v->Traces().AddMeasurement(0, 0, 0, 0);
  TMeasureList* l = GetMeasureList(v->Traces());
  while (l->Count() > n) l->DeleteActive();
  l->SetActive(0);
}

void Recall(benchmark::State& state, int traces, int target, bool memoryPanel = false) {
  TRig& r = Rig();
  if (memoryPanel)
    MainFrm->MemoryUsage = [] { return GetMemoryUsage(); };
  else
    MainFrm->MemoryUsage = [] { return uint64_t{0}; };
  Traces(traces);
  MainFrm->FRecallTo = target;
  for (auto _ : state)
    if (!TRecallTouchstoneFrm::RecallFile(r.File)) state.SkipWithError("recall failed");
  TMeasurement* t = MainFrm->GetActiveMeasurement();
  if (!t || t->MemoryList->Count() != 1 || t->MemoryList->GetItem(0)->GetRange()->Count() != kPoints)
    state.SkipWithError("no memory of 16001 points");
  state.counters["points"] = kPoints;
  state.counters["traces"] = traces;
}

void BM_RecallActiveMemory(benchmark::State& state) { Recall(state, 1, 0); }
BENCHMARK(BM_RecallActiveMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RecallAllMemories16(benchmark::State& state) { Recall(state, 16, 1); }
BENCHMARK(BM_RecallAllMemories16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RecallActiveMemoryWithMemoryPanel(benchmark::State& state) { Recall(state, 1, 0, true); }
BENCHMARK(BM_RecallActiveMemoryWithMemoryPanel)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RecallAllMemories16WithMemoryPanel(benchmark::State& state) { Recall(state, 16, 1, true); }
BENCHMARK(BM_RecallAllMemories16WithMemoryPanel)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
