// The limit table editor over 16001 segments (96,006 cells) against the
// 16.7 ms of one frame at 60 Hz, since the main window refreshes it on
// every change of a channel: a refresh, which reads every cell again, with
// its paint, both with the table unchanged and after one segment was
// edited; one step of scrolling with the thumb and one of drag scrolling
// (the list moved and painted). The ripple table editor at the same size
// for the record, and opening either editor (every text formatted once).
// There is no peer (the editors are this program's own): absolute targets.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/AppModules.h"
#include "app/MainForm.h"
#include "channel/ChannelServices.h"
#include "dialogs/analysis/LimitEditUnit.h"
#include "dialogs/analysis/RippleEditUnit.h"
#include "engine/EngineServices.h"
#include "engine/ScannerEngine.h"
#include "engine/ScannerUnit.h"
#include "platform/NamedLock.h"
#include "platform/Paths.h"
#include "platform/qt/StringGrid.h"
#include "trace/LimitLine.h"
#include "trace/Measurement.h"
#include "BenchProgramStart.h"

namespace {

using bench_program::App;
using bench_program::PumpUntil;
using bench_program::TempFolder;

constexpr int kSegments = 16001;

// The program in hold, the active trace holding the largest tables.
class TProgram {
 public:
  TProgram() {
    auto started = bench_program::StartProgram({.Name = "bench_limit_editor"});
    modules_ = std::move(started.Modules);
    GetScanner()->SetTriggerMode(0);
    GetScanner()->StopSweep();
    TMeasurement* t = MainFrm->GetActiveMeasurement();
    std::vector<LimitSegment> limits;
    std::vector<RippleSegment> ripples;
    for (int i = 0; i < kSegments; ++i) {
      const double f = 100.0 + 0.5 * i;
      limits.push_back({f, f + 0.5, -10.0 - 0.01 * (i % 500), -12.5 + 0.25 * (i % 7), i % 3});
      ripples.push_back({f, f + 0.5, 0, 0, 0, 0.1 * (i % 40), i % 2});
    }
    t->LimitLine->Assign(limits);
    t->RippleLine->Assign(ripples);
    if (t->LimitLine->Count() != kSegments || t->RippleLine->Count() != kSegments) std::abort();
  }
  ~TProgram() {
    GetScanner()->StopSweep();
    modules_->DestroyAll();
    modules_.reset();
    QCoreApplication::processEvents();
    ovra::platform::SetProgramFolder("");
  }

 private:
  std::unique_ptr<TApplicationModules> modules_;
};

TProgram& Program() {
  static TProgram program;
  return program;
}

TMeasurement& Trace() { return *MainFrm->GetActiveMeasurement(); }

template <class TEditor>
void Refresh(benchmark::State& state) {
  Program();
  TEditor e(nullptr);
  e.show();
  if (e.sgList->RowCount() != kSegments + 1) state.SkipWithError("table");
  for (auto _ : state) {
    e.Refresh();
    benchmark::DoNotOptimize(e.grab());
  }
  state.counters["cells"] = static_cast<double>(e.sgList->RowCount()) * e.sgList->ColCount();
}

void BM_LimitEditorRefresh(benchmark::State& state) { Refresh<TLimitEditFrm>(state); }
BENCHMARK(BM_LimitEditorRefresh)->Unit(benchmark::kMillisecond);

void BM_RippleEditorRefresh(benchmark::State& state) { Refresh<TRippleEditFrm>(state); }
BENCHMARK(BM_RippleEditorRefresh)->Unit(benchmark::kMillisecond);

// One segment's end response set, as its keypad sets it: the line tests
// and fires the change (the main window's refresh message reaches the
// editor), then the editor's own refresh and paint.
void BM_LimitEditorEdit(benchmark::State& state) {
  Program();
  TLimitEditFrm e(nullptr);
  e.show();
  TLimitLine& l = *Trace().LimitLine;
  int i = 0;
  for (auto _ : state) {
    i = (i + 7919) % kSegments;
    l.SetEndValue(i, l.GetEndValue(i) == -1.0 ? -2.0 : -1.0);
    e.Refresh();
    benchmark::DoNotOptimize(e.grab());
  }
}
BENCHMARK(BM_LimitEditorEdit)->Unit(benchmark::kMillisecond);

void BM_RippleEditorEdit(benchmark::State& state) {
  Program();
  TRippleEditFrm e(nullptr);
  e.show();
  TRippleLine& l = *Trace().RippleLine;
  int i = 0;
  for (auto _ : state) {
    i = (i + 7919) % kSegments;
    l.SetRippleLimit(i, l.GetRippleLimit(i) == 1.0 ? 2.0 : 1.0);
    e.Refresh();
    benchmark::DoNotOptimize(e.grab());
  }
}
BENCHMARK(BM_RippleEditorEdit)->Unit(benchmark::kMillisecond);

template <class TEditor>
void Open(benchmark::State& state) {
  Program();
  for (auto _ : state) {
    TEditor e(nullptr);
    e.show();
    benchmark::DoNotOptimize(e.grab());
  }
}
void BM_LimitEditorOpen(benchmark::State& state) { Open<TLimitEditFrm>(state); }
BENCHMARK(BM_LimitEditorOpen)->Unit(benchmark::kMillisecond);
void BM_RippleEditorOpen(benchmark::State& state) { Open<TRippleEditFrm>(state); }
BENCHMARK(BM_RippleEditorOpen)->Unit(benchmark::kMillisecond);

// One step: the thumb moved by a pixel, the list scrolled and the editor
// painted.
template <class TEditor>
void ThumbScroll(benchmark::State& state) {
  Program();
  TEditor e(nullptr);
  e.show();
  const QRect g = e.sgList->geometry();
  e.Scroller->ThumbDown();
  int y = g.top();
  for (auto _ : state) {
    y = y >= g.bottom() ? g.top() : y + 1;
    e.Scroller->ThumbMove(y);
    benchmark::DoNotOptimize(e.grab());
  }
  e.Scroller->ThumbUp();
}
void BM_LimitEditorThumbScroll(benchmark::State& state) { ThumbScroll<TLimitEditFrm>(state); }
BENCHMARK(BM_LimitEditorThumbScroll)->Unit(benchmark::kMillisecond);
void BM_RippleEditorThumbScroll(benchmark::State& state) { ThumbScroll<TRippleEditFrm>(state); }
BENCHMARK(BM_RippleEditorThumbScroll)->Unit(benchmark::kMillisecond);

// One step of drag scrolling: the held list moved by 11 pixels (one row),
// through the real mouse events, and the editor painted.
template <class TEditor>
void DragScroll(benchmark::State& state) {
  Program();
  TEditor e(nullptr);
  e.show();
  QWidget* list = e.sgList;
  const QPoint p = e.sgList->CellRect(1, 2).center();
  auto send = [list](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent ev(type, QPointF(at), QPointF(list->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(list, &ev);
  };
  send(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
  int y = p.y();
  int dir = 11;
  for (auto _ : state) {
    const int top = e.sgList->TopRow();
    if ((dir > 0 && top >= kSegments - 4) || (dir < 0 && top <= 1)) dir = -dir;
    y += dir;
    send(QEvent::MouseMove, QPoint(p.x(), y), Qt::NoButton, Qt::LeftButton);
    benchmark::DoNotOptimize(e.grab());
  }
  send(QEvent::MouseButtonRelease, QPoint(p.x(), y), Qt::LeftButton, Qt::NoButton);
}
void BM_LimitEditorDragScroll(benchmark::State& state) { DragScroll<TLimitEditFrm>(state); }
BENCHMARK(BM_LimitEditorDragScroll)->Unit(benchmark::kMillisecond);
void BM_RippleEditorDragScroll(benchmark::State& state) { DragScroll<TRippleEditFrm>(state); }
BENCHMARK(BM_RippleEditorDragScroll)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
