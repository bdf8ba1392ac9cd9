// Repaint of the channel graphs, offscreen:
// - sixteen channels of a 1920 x 1080 screen (4 x 4 windows of 480 x 270),
//   each with sixteen traces of 1601 points in the layout of sixteen graphs;
// - one channel of 1920 x 1080 with sixteen traces of 16001 points, each
//   with one memory trace.
// The channel window repaints at most every 40 ms; the counter "of_period"
// is the time of one repaint as a fraction of that period.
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

}  // namespace

BENCHMARK_MAIN();
