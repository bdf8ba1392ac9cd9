// The open marker dialogs re-reading the model: with tracking markers every
// sweep fires the channel's change event, which sends the refresh message
// to the open marker dialogs (hidden ones included). Timed on the program
// with a sixteen-trace channel whose active trace holds fifteen tracking
// markers and the reference: the marker list (sixteen rows), the marker
// search and the statistics dialog each re-reading (alone, and painted at
// once as well: the "Painted" variants), and the whole change event
// reaching all three. The target is 1 ms per dialog; there is no peer
// (the forms are this program's own).
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <type_traits>

#include "app/AppModules.h"
#include "app/MainForm.h"
#include "channel/ChannelServices.h"
#include "channel/Range.h"
#include "dialogs/analysis/MarkerSearchDialogUnit.h"
#include "dialogs/analysis/MarkerStatisticsUnit.h"
#include "dialogs/analysis/MarkersListUnit.h"
#include "display/RangeViewFrame.h"
#include "display/TraceLinks.h"
#include "engine/EngineServices.h"
#include "engine/ScannerEngine.h"
#include "engine/ScannerUnit.h"
#include "platform/NamedLock.h"
#include "platform/Paths.h"
#include "platform/qt/StringGrid.h"
#include "trace/MarkersUnit.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "BenchProgramStart.h"

namespace {

using bench_program::App;
using bench_program::PumpUntil;
using bench_program::TempFolder;

// The program on one simulated analyzer, held, channel 1 with sixteen
// traces of 1001 points; the active trace's markers tracking.
class TProgram {
 public:
  TProgram() {
    auto started = bench_program::StartProgram({.Name = "bench_marker_dialogs", .Setup = "[Common]\r\nModelIndex=1\r\nAnalyzerCount=1\r\n"});
    FModules = std::move(started.Modules);
    GetScanner()->SetTriggerMode(0);
    TRangeView* v = MainFrm->GetActiveRangeView();
    TMultyRange* r = v->GetRange();
    r->BeginUpdate();
    r->SetPointCount(1001);
    r->SetStartFrequency(100);
    r->SetStopFrequency(1000);
    r->EndUpdate();
    while (v->Traces().Count() < 16) v->Traces().AddMeasurement(0, 0, 0, 0);
    TMarkerList* l = MainFrm->GetActiveMarkerList();
    while (l->GetCount() < 15) l->AddMarker();
    l->SetEnableReference(true);
    for (size_t i = 0; i < l->Children.size(); ++i) {
      TMarker* m = l->Item(i);
      m->SetStimulus(100 + 60.0 * static_cast<double>(i));
      m->SetTracking(true);
    }
    l->SetStatistics(true);
    QCoreApplication::processEvents();
  }
  static TMarkerList& Markers() { return *MainFrm->GetActiveMarkerList(); }

 private:
  std::unique_ptr<TApplicationModules> FModules;
};

TProgram& Program() {
  static TProgram* p = new TProgram();  // lives to the end of the process
  return *p;
}

// What a sweep with tracking markers changes: every marker's stimulus and
// the active marker's search range (fields written directly, so that the
// timed part is the dialog's re-read of changed texts).
void Sweep(int k) {
  TMarkerList& l = TProgram::Markers();
  const double shift = (k % 2) ? 1.0 : 0.0;
  for (size_t i = 0; i < l.Children.size(); ++i) l.Item(i)->Argument = 100 + 60.0 * static_cast<double>(i) + shift;
  TMarker* m = l.GetActive();
  m->SearchStart = 100 + shift;
  l.StatStart = k % 2;
}

// The re-read alone (painting follows later, once per frame), or with the
// whole dialog painted at once as well (into a picture of its size).
template <class TFrm>
void RefreshOne(benchmark::State& state, int rows = 0, bool paint = false) {
  Program();
  TFrm d(MainFrm);
  d.show();
  if constexpr (std::is_same_v<TFrm, TMarkerListFrm>) {
    if (d.sgList->RowCount() != rows) state.SkipWithError("rows");
  }
  int k = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Sweep(++k);
    state.ResumeTiming();
    d.Refresh();
    if (paint) benchmark::DoNotOptimize(d.grab());
  }
}

void BM_MarkerListRefresh(benchmark::State& state) { RefreshOne<TMarkerListFrm>(state, 16); }
BENCHMARK(BM_MarkerListRefresh)->Unit(benchmark::kMicrosecond);

void BM_MarkerSearchRefresh(benchmark::State& state) { RefreshOne<TMarkerSearchFrm>(state); }
BENCHMARK(BM_MarkerSearchRefresh)->Unit(benchmark::kMicrosecond);

void BM_MarkerStatisticsRefresh(benchmark::State& state) { RefreshOne<TMarkerStatisticsFrm>(state); }
BENCHMARK(BM_MarkerStatisticsRefresh)->Unit(benchmark::kMicrosecond);

void BM_MarkerListRefreshPainted(benchmark::State& state) { RefreshOne<TMarkerListFrm>(state, 16, true); }
BENCHMARK(BM_MarkerListRefreshPainted)->Unit(benchmark::kMicrosecond);

void BM_MarkerSearchRefreshPainted(benchmark::State& state) { RefreshOne<TMarkerSearchFrm>(state, 0, true); }
BENCHMARK(BM_MarkerSearchRefreshPainted)->Unit(benchmark::kMicrosecond);

void BM_MarkerStatisticsRefreshPainted(benchmark::State& state) {
  RefreshOne<TMarkerStatisticsFrm>(state, 0, true);
}
BENCHMARK(BM_MarkerStatisticsRefreshPainted)->Unit(benchmark::kMicrosecond);

// One change event of the channel (as after every sweep with tracking
// markers) reaching the three open dialogs, the list hidden as while the
// search dialog runs above it; the whole of the main window's handler.
void BM_ChannelChangeRefreshesThree(benchmark::State& state) {
  Program();
  TMarkerListFrm list(MainFrm);
  TMarkerSearchFrm search(MainFrm);
  TMarkerStatisticsFrm statistics(MainFrm);
  search.show();
  statistics.show();
  int k = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Sweep(++k);
    state.ResumeTiming();
    TProgram::Markers().Changed();
  }
  if (list.sgList->Cell(1, 0) != TProgram::Markers().FindMarker(0)->GetStimulusText()) state.SkipWithError("stale");
}
BENCHMARK(BM_ChannelChangeRefreshesThree)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
