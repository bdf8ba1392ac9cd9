// Markers at the end of a sweep and marker coupling, on a 16001-point
// linear channel (100..6100 MHz) with 16 traces in the scalar, Smith and
// polar formats of a two-port instrument. The data is a chain of
// resonances with a fine ripple.
//
// BM_MarkersSweepDone16: every trace holds 15 tracking markers (maximum,
// nearest peak and nearest target searches in turn, spread over the axis)
// with the marker statistics over markers 1..14 and the flatness between
// markers 2 and 12 switched on. One iteration is the end of one sweep: the
// SweepDone of all 16 traces. The displayed data alternates between two
// sweeps (a different ripple) so that the tracking markers search anew;
// the switch is not timed. Counter "moved" is the number of markers whose
// stimulus changed per sweep.
//
// BM_MarkerCoupledMove16: the 16 traces hold 15 markers each, coupled
// across the channel. One iteration moves marker 7 of the active trace to
// another place; it returns once the coupling has settled. Counters:
// "change_events" (per move, the change events that reach the channel
// window) and "repaints" (repaint requests per move).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "BenchChannelSupport.h"
#include "trace/MarkersUnit.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/TraceServices.h"

namespace {

constexpr int32_t kPoints = 16001;
constexpr int32_t kTraces = 16;
constexpr int32_t kMarkers = 15;

// Format, receive port and source port of each trace.
struct TTraceSetup {
  int32_t Format, RPort, SPort;
};
constexpr TTraceSetup kSetup[kTraces] = {
    {0, 0, 0},  {1, 1, 0},  {2, 1, 0},  {3, 1, 0},  {4, 0, 0},  {5, 0, 0},  {6, 1, 0},  {7, 0, 1},
    {17, 1, 1}, {8, 0, 0},  {9, 1, 1},  {10, 0, 0}, {11, 1, 1}, {12, 0, 0}, {13, 1, 0}, {14, 0, 1},
};

// The channel window: counts the change events and repaint requests.
class TCountingView : public TPlainTraceView {
 public:
  int64_t Changes = 0;
  int64_t Repaints = 0;
  void OnChange(TFObject*) override { ++Changes; }
  void RequestRepaint() override { ++Repaints; }
};

class TMarkerChannel {
 public:
  // mixed: the formats of kSetup; otherwise every trace in log magnitude.
  explicit TMarkerChannel(bool mixed = true) {
    Range = bench_channel::NewTraceRange(kPoints);
    View.Range = Range;
    List = std::make_unique<TMeasureList>(&View);
    for (const TTraceSetup& s : kSetup) List->AddMeasurement(0, s.RPort, s.SPort, mixed ? s.Format : 0);
    for (int32_t k = 0; k < List->Count(); ++k) List->GetItem(k)->UpdateRange();
    // Two sweeps of displayed data per trace.
    for (int sweep = 0; sweep < 2; ++sweep) {
      Fill(sweep);
      for (int32_t k = 0; k < List->Count(); ++k) List->GetItem(k)->Recalculate();
      for (int32_t k = 0; k < List->Count(); ++k) Sweeps[sweep].push_back(List->GetItem(k)->DisplayData);
    }
  }
  ~TMarkerChannel() {
    List.reset();
    Range->Free();
  }

  // A band-pass chain of resonances in S21 / S12 and their reflection in
  // S11 / S22, with a fine ripple that differs between the two sweeps.
  void Fill(int sweep) {
    for (int32_t i = 0; i < 2; ++i) {
      for (int32_t j = 0; j < 2; ++j) {
        for (int32_t k = 0; k < Range->Count(); ++k) {
          const double f = Range->Points[static_cast<size_t>(k)].Frequency;
          double g = 0.0;
          for (const double f0 : {900.0, 2300.0, 3100.0, 4700.0}) {
            const double x = 12.0 * (f / f0 - f0 / f);
            g += 1.0 / (1.0 + x * x);
          }
          const double ripple = 0.02 * std::sin(0.05 * k + 1.7 * sweep + i + 2 * j);
          const double mag = i == j ? 0.95 - 0.7 * std::fmin(g, 1.0) + ripple : 0.05 + 0.9 * std::fmin(g, 1.0) + ripple;
          const double ph = -0.004 * f * (1 + i + j) + 0.3 * j;
          Range->SetCorrectedData(i, j, k, TComplex{mag * std::cos(ph), mag * std::sin(ph)});
        }
      }
    }
  }

  // 15 markers on every trace, spread over the axis; with tracking, the
  // searches in turn and the statistics and flatness on.
  void PlaceMarkers(bool tracking) {
    for (int32_t t = 0; t < List->Count(); ++t) {
      TMeasurement& trace = *List->GetItem(t);
      TMarkerList& markers = *trace.MarkerList;
      while (markers.GetCount() < kMarkers) markers.AddMarker();
      TMeasurement::TStatistics s;
      trace.GetStatistics(false, s);
      for (int32_t m = 0; m < kMarkers; ++m) {
        TMarker& marker = *markers.FindMarker(m);
        marker.SetPosition((m + 0.5) / kMarkers);
        if (!tracking) continue;
        static constexpr int32_t kSearches[3] = {0, 2, 6};  // maximum, nearest peak, nearest target
        marker.SetMarkerSearch(kSearches[m % 3]);
        marker.SetPeakExcursion(0.5 * (s.Maximum - s.Minimum) > 1e-9 ? 0.05 * (s.Maximum - s.Minimum) : 1.0);
        marker.SetTargetValue(s.Mean);
        marker.SetTracking(true);
      }
      if (tracking) {
        markers.SetStatistics(true);
        markers.SetStatStart(1);
        markers.SetStatStop(14);
        markers.SetStatRange(true);
        markers.SetFlatness(true);
        markers.SetFlatnessStart(2);
        markers.SetFlatnessStop(12);
      }
    }
  }

  void Show(int sweep) {
    for (int32_t k = 0; k < List->Count(); ++k) {
      List->GetItem(k)->DisplayData = Sweeps[sweep][static_cast<size_t>(k)];
    }
  }

  TMultyRange* Range = nullptr;
  TCountingView View;
  std::unique_ptr<TMeasureList> List;
  std::vector<TComplexBuffer> Sweeps[2];
};

void BM_MarkersSweepDone16(benchmark::State& state) {
  TMarkerChannel c(state.range(0) != 0);
  c.PlaceMarkers(true);
  int sweep = 0;
  int64_t moved = 0;
  std::vector<double> before(static_cast<size_t>(kTraces * kMarkers));
  for (auto _ : state) {
    state.PauseTiming();
    sweep ^= 1;
    c.Show(sweep);
    for (int32_t t = 0; t < kTraces; ++t) {
      for (int32_t m = 0; m < kMarkers; ++m) {
        before[static_cast<size_t>(t * kMarkers + m)] = c.List->GetItem(t)->MarkerList->FindMarker(m)->Argument;
      }
    }
    state.ResumeTiming();
    for (int32_t t = 0; t < kTraces; ++t) c.List->GetItem(t)->SweepDone();
    benchmark::DoNotOptimize(c.List->GetItem(0)->MarkerList->StatMean);
    state.PauseTiming();
    for (int32_t t = 0; t < kTraces; ++t) {
      for (int32_t m = 0; m < kMarkers; ++m) {
        moved += c.List->GetItem(t)->MarkerList->FindMarker(m)->Argument !=
                 before[static_cast<size_t>(t * kMarkers + m)];
      }
    }
    state.ResumeTiming();
  }
  state.counters["moved"] = static_cast<double>(moved) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MarkersSweepDone16)->ArgName("mixed")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The statistics and flatness part of the end of a sweep alone: for each of
// the 16 traces the range statistics with the deviation over the middle
// 90 % of the axis and the flatness over the middle 60 %.
void BM_TraceStatistics16(benchmark::State& state) {
  TMarkerChannel c(state.range(0) != 0);
  for (auto _ : state) {
    for (int32_t t = 0; t < kTraces; ++t) {
      const TMeasurement& trace = *c.List->GetItem(t);
      const double first = trace.GetStimulus(0);
      const double span = trace.GetStimulus(kPoints - 1) - first;
      TMeasurement::TStatistics s;
      trace.GetRangeStatistics(first + 0.05 * span, first + 0.95 * span, true, s);
      TMeasurement::TFlatness f;
      trace.GetFlatness(first + 0.2 * span, first + 0.8 * span, f);
      benchmark::DoNotOptimize(s.Deviation);
      benchmark::DoNotOptimize(f.Rise);
    }
  }
}
BENCHMARK(BM_TraceStatistics16)->ArgName("mixed")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_MarkerCoupledMove16(benchmark::State& state) {
  TMarkerChannel c;
  c.PlaceMarkers(false);
  c.List->SetMarkerCouple(true);
  TMarker& marker = *c.List->GetActive()->MarkerList->FindMarker(7);
  const int64_t changes = c.View.Changes;
  const int64_t repaints = c.View.Repaints;
  int64_t moves = 0;
  for (auto _ : state) {
    marker.SetPosition((moves & 1) ? 0.3 : 0.7);
    ++moves;
  }
  // Every coupled trace follows the move.
  const double p = marker.RelativeX;
  for (int32_t t = 0; t < kTraces; ++t) {
    if (std::fabs(c.List->GetItem(t)->MarkerList->FindMarker(7)->RelativeX - p) > 1e-12) {
      state.SkipWithError("a coupled marker did not follow");
      break;
    }
  }
  state.counters["change_events"] = static_cast<double>(c.View.Changes - changes) / static_cast<double>(moves);
  state.counters["repaints"] = static_cast<double>(c.View.Repaints - repaints) / static_cast<double>(moves);
}
BENCHMARK(BM_MarkerCoupledMove16)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
