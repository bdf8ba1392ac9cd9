// Repaint of the channel graphs, offscreen:
// - sixteen channels of a 1920 x 1080 screen (4 x 4 windows of 480 x 270),
//   each with sixteen traces of 1601 points in the layout of sixteen graphs;
// - one channel of 1920 x 1080 with sixteen traces of 16001 points, each
//   with one memory trace;
// - one channel of 1920 x 1080 with sixteen Smith-chart traces of 1601
//   points in one graph, each with sixteen markers (fifteen and the
//   reference) and its read-out box.
// The channel window repaints at most every 40 ms; the counter "of_period"
// is the time of one repaint as a fraction of that period.
//
// And the pointer over a graph: one move over a graph area of sixteen
// traces with sixteen markers and a read-out box each (highlights and the
// classification of the item under the pointer), in microseconds.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cmath>
#include <memory>
#include <vector>

#include "channel/MemoRange.h"
#include "channel/Range.h"
#include "core/FStorage.h"
#include "display/DisplayServices.h"
#include "display/DrawingPlane.h"
#include "display/RangeViewFrame.h"
#include "display/TraceLinks.h"
#include "display/ViewPropertiesDM.h"
#include "trace/MarkersUnit.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/MemoryList.h"

namespace {

constexpr double kRepaintPeriodMs = 40.0;

void EnsureApp() {
  if (QCoreApplication::instance()) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "bench_paint";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

TViewProperties& Properties() {
  static TViewProperties vp;
  ViewProperties = &vp;
  return vp;
}

// A channel window of w x h with `traces` traces of `points` points of a
// noisy resonance; `memories` memory traces per trace.
std::unique_ptr<TRangeView> MakeChannel(int w, int h, int traces, int points, int memories) {
  auto view = std::make_unique<TRangeView>();
  TMultyRange* range = view->GetRange();
  range->SetPointCount(points);
  const int n = range->Count();
  range->SweepMode = 0;
  for (int i = 0; i < n; ++i) range->Points[static_cast<size_t>(i)].Frequency = 100.0 + 1000.0 * i / (n - 1);
  TMeasureList* list = GetMeasureList(view->Traces());
  view->SetTraceLayout(traces > 1 ? 11 : 0);
  while (list->Count() < traces) list->AddMeasurement(0, 0, 0, 0);
  for (int k = 0; k < list->Count(); ++k) {
    TMeasurement* t = list->GetItem(k);
    t->DisplayData.assign(static_cast<size_t>(n), TComplex{});
    for (int i = 0; i < n; ++i)
      t->DisplayData[static_cast<size_t>(i)] =
          TComplex{-20.0 + 25.0 * std::sin(0.013 * i + k) + 2.0 * std::sin(1.7 * i), 0.0};
    t->TraceDisplay = memories > 0 ? 2 : 0;
    for (int m = 0; m < memories; ++m) {
      auto* mem = TFObject::Create<TMemoryTrace>(t->MemoryList, t);
      mem->Range = new TMemoRange(*range, 0, 0, 0);
      mem->AcquiredData.assign(static_cast<size_t>(mem->Range->Count()), TComplex{});
      mem->DisplayData.assign(static_cast<size_t>(mem->Range->Count()), TComplex{});
      for (int i = 0; i < mem->Range->Count(); ++i)
        mem->DisplayData[static_cast<size_t>(i)] = TComplex{-25.0 + 20.0 * std::cos(0.011 * i + k), 0.0};
    }
  }
  view->resize(w, h);
  view->show();
  view->DrawingPlane()->resize(w, h);
  return view;
}

void BM_RepaintSixteenChannels(benchmark::State& state) {
  EnsureApp();
  Properties();
  DisplayServices = TDisplayServices{};
  std::vector<std::unique_ptr<TRangeView>> channels;
  for (int c = 0; c < 16; ++c) channels.push_back(MakeChannel(480, 270, 16, 1601, 0));
  for (auto _ : state)
    for (auto& v : channels) v->DrawingPlane()->RepaintGraph();
  state.counters["of_period"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * (kRepaintPeriodMs / 1000.0),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["points"] = 16.0 * 16 * channels[0]->GetRange()->Count();
}
BENCHMARK(BM_RepaintSixteenChannels)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RepaintOneChannelDeepTraces(benchmark::State& state) {
  EnsureApp();
  Properties();
  DisplayServices = TDisplayServices{};
  auto view = MakeChannel(1920, 1080, 16, 16001, 1);
  for (auto _ : state) view->DrawingPlane()->RepaintGraph();
  state.counters["of_period"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * (kRepaintPeriodMs / 1000.0),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["points"] = 16.0 * 2 * view->GetRange()->Count();
}
BENCHMARK(BM_RepaintOneChannelDeepTraces)->Unit(benchmark::kMillisecond)->UseRealTime();

// A channel of sixteen traces in one graph, each with fifteen markers and
// the reference marker; format 11 (Smith) or 0 (log magnitude).
std::unique_ptr<TRangeView> MakeMarkerChannel(int format) {
  auto view = MakeChannel(1920, 1080, 16, 1601, 0);
  view->SetTraceLayout(0);
  TMeasureList* list = GetMeasureList(view->Traces());
  const int n = view->GetRange()->Count();
  for (int k = 0; k < list->Count(); ++k) {
    TMeasurement* t = list->GetItem(k);
    t->TraceFormat = format;
    if (format >= 8) {
      // A reflection circling the chart, each trace a little smaller.
      for (int i = 0; i < n; ++i) {
        const double a = 0.02 * i + k, r = 0.9 - 0.04 * k;
        t->DisplayData[static_cast<size_t>(i)] = TComplex{r * std::cos(a), r * std::sin(a)};
      }
      t->DisplayChanged();
    }
    TMarkerList* ml = t->MarkerList;
    for (int m = 0; m < TMarkerList::MaxMarkers; ++m) ml->AddMarker();
    for (int m = 0; m < TMarkerList::MaxMarkers; ++m) ml->FindMarker(m)->SetPosition((m + 0.5) / 16.0);
    ml->SetEnableReference(true);
    ml->XPosition = 100.0 * (k % 4) / 3.0;
    ml->YPosition = 100.0 * (k / 4) / 3.0;
  }
  return view;
}

void BM_RepaintSmithChannelWithMarkers(benchmark::State& state) {
  EnsureApp();
  Properties();
  DisplayServices = TDisplayServices{};
  auto view = MakeMarkerChannel(11);
  for (auto _ : state) view->DrawingPlane()->RepaintGraph();
  state.counters["of_period"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * (kRepaintPeriodMs / 1000.0),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["points"] = 16.0 * view->GetRange()->Count();
}
BENCHMARK(BM_RepaintSmithChannelWithMarkers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PointerMoveOverSixteenTracesOfSixteenMarkers(benchmark::State& state) {
  EnsureApp();
  Properties();
  DisplayServices = TDisplayServices{};
  auto view = MakeMarkerChannel(0);
  TDrawingPlane* plane = view->DrawingPlane();
  plane->RepaintGraph();
  // Two places over the graph away from every item, so that every test
  // runs and no move repeats the last position.
  const QRect g = view->GetSubView(0)->GraphRect;
  const int x = g.left() + g.width() / 2 + 7, y = g.top() + g.height() - 40;
  int k = 0;
  for (auto _ : state) {
    plane->PaintBoxMouseMove(0, x + (k & 1), y);
    ++k;
  }
  state.counters["us_per_move"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PointerMoveOverSixteenTracesOfSixteenMarkers)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
