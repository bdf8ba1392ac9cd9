// The trace dialogs re-reading the model. Every trace or marker change of
// a channel fires its change event, also while it sweeps, and the main
// window answers each one by sending the refresh message to the open
// trace dialogs: on a channel of sixteen traces the refresh of the Trace,
// Scale and Trace Allocation dialogs and of a Format picker must each stay
// under 1 ms. Timed on the whole program (creation table, main window,
// channel windows) with one simulated analyzer and the sweep held:
//
// - Refresh/<form>: one re-read of the open form (its value texts and
//   selection), the work the refresh message does.
// - ChannelChange/ThreeDialogs: one change event of the channel with the
//   Trace, Scale and Trace Allocation dialogs open, through the main
//   window's handler that finds them by class name and refreshes each;
//   ChannelChange/NoDialog the same event with no dialog open.
//
// The forms are this program's own: there is no peer to time beside them.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <memory>
#include <string>

#include "BenchProgramStart.h"
#include "app/AppModules.h"
#include "app/DialogFactory.h"
#include "app/MainForm.h"
#include "channel/ChannelServices.h"
#include "dialogs/DialogFrame.h"
#include "dialogs/analysis/FormatListUnit.h"
#include "dialogs/analysis/MeasViewDialogUnit.h"
#include "dialogs/analysis/TraceAllocationUnit.h"
#include "dialogs/analysis/TraceListUnit.h"
#include "display/RangeViewFrame.h"
#include "engine/EngineServices.h"
#include "engine/ScannerEngine.h"
#include "platform/NamedLock.h"
#include "platform/Paths.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"

namespace {

using bench_program::App;
using bench_program::PumpUntil;
using bench_program::TempFolder;

// The running program, its first channel holding sixteen traces in
// assorted formats, swept once and held; created once for the run.
struct TProgram {
  std::unique_ptr<TApplicationModules> Modules;
  std::unique_ptr<TTraceListFrm> Trace;
  std::unique_ptr<TMeasViewFrm> Scale;
  std::unique_ptr<TTraceAllocationFrm> Allocation;
  std::unique_ptr<TFormatListFrm> Format;
};

TProgram& Program() {
  static TProgram* p = [] {
    auto* prog = new TProgram;
    auto started = bench_program::StartProgram({.Name = "bench_trace_dialogs", .Install = InstallDialogFactory});
    prog->Modules = std::move(started.Modules);
    TMeasureList* list = MainFrm->GetActiveMeasureList();
    const int formats[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 17, 0};
    while (list->Count() < 16) list->AddNextMeasurement(1);
    for (int i = 0; i < 16; ++i) list->GetItem(i)->SetTraceFormat(formats[i]);
    MainFrm->GetActiveRangeView()->SetTraceLayout(11);
    // One whole sweep with the sixteen traces, then held.
    int sweeps = 0;
    TScanner* s = GetScanner();
    auto chained = s->OnSweepComplete;
    s->OnSweepComplete = [&sweeps, chained](TFObject* sender) {
      ++sweeps;
      if (chained) chained(sender);
    };
    PumpUntil([&] { return sweeps >= 2; });
    s->OnSweepComplete = chained;
    s->SetTriggerMode(0);
    QCoreApplication::processEvents();
    return prog;
  }();
  return *p;
}

// The program with the four forms open (shown).
TProgram& WithDialogs() {
  static TProgram* p = [] {
    TProgram* prog = &Program();
    prog->Trace = std::make_unique<TTraceListFrm>(MainFrm);
    prog->Scale = std::make_unique<TMeasViewFrm>(MainFrm);
    prog->Allocation = std::make_unique<TTraceAllocationFrm>(MainFrm);
    prog->Format = std::make_unique<TFormatListFrm>(MainFrm);
    for (TDialogFrame* d : {static_cast<TDialogFrame*>(prog->Trace.get()), static_cast<TDialogFrame*>(prog->Scale.get()),
                            static_cast<TDialogFrame*>(prog->Allocation.get()),
                            static_cast<TDialogFrame*>(prog->Format.get())})
      d->show();
    QCoreApplication::processEvents();
    return prog;
  }();
  return *p;
}

// The active trace moves on by one before each re-read, so that every
// text really changes (format, scale, hold, parameter name).
void StepActive() {
  TMeasureList* list = MainFrm->GetActiveMeasureList();
  list->ActiveMeasurement = (list->ActiveMeasurement + 1) % list->Count();
}

void Refresh(benchmark::State& state, TDialogFrame* (*form)(TProgram&)) {
  TDialogFrame* d = form(WithDialogs());
  for (auto _ : state) {
    StepActive();
    d->Refresh();
  }
  state.counters["traces"] = MainFrm->GetActiveMeasureList()->Count();
  // Drops the repaints the texts asked for.
  QCoreApplication::processEvents();
}

void BM_RefreshTrace(benchmark::State& state) {
  Refresh(state, [](TProgram& p) -> TDialogFrame* { return p.Trace.get(); });
}
void BM_RefreshScale(benchmark::State& state) {
  Refresh(state, [](TProgram& p) -> TDialogFrame* { return p.Scale.get(); });
}
void BM_RefreshAllocation(benchmark::State& state) {
  Refresh(state, [](TProgram& p) -> TDialogFrame* { return p.Allocation.get(); });
}
void BM_RefreshFormat(benchmark::State& state) {
  Refresh(state, [](TProgram& p) -> TDialogFrame* { return p.Format.get(); });
}
// Arg 0: no dialog open (the main window's own work on a change: the
// memory panel and the search for open forms); 1: the Trace, Scale and
// Trace Allocation dialogs open and refreshed.
void BM_ChannelChange(benchmark::State& state) {
  if (state.range(0) == 0) {
    if (Program().Trace) state.SkipWithError("the dialogs are open already");
  } else {
    WithDialogs();
  }
  TRangeView* view = MainFrm->GetActiveRangeView();
  for (auto _ : state) {
    StepActive();
    view->FireChange();
  }
  QCoreApplication::processEvents();
}

// Registered first: it runs before any dialog is made.
BENCHMARK(BM_ChannelChange)->Name("ChannelChange/NoDialog")->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshTrace)->Name("Refresh/Trace")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshScale)->Name("Refresh/Scale")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshAllocation)->Name("Refresh/Allocation")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshFormat)->Name("Refresh/Format")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChannelChange)->Name("ChannelChange/ThreeDialogs")->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
