// Tuning a full channel of RFFC507x points: 16001 points, three tune steps
// each (signal, its read-back and heterodyne; Fenno also the transfer
// synthesizer), written into storage reserved once.
#include <benchmark/benchmark.h>

#include <vector>

#include "hardware/SynthezFenno.h"
#include "hardware/SynthezJasso.h"
#include "hardware/SynthezKelmo.h"

namespace {

constexpr int kPoints = 16001;

// One point's register fields. Transfer has two uses: the Jasso and Kelmo runs put a second
// heterodyne tune into it, the Fenno run its transfer tune.
struct TPointFields {
  TRffcFields Signal, Heter, Transfer;
  double Frequency;
};

void BM_JassoChannel(benchmark::State& state) {
  TSynthJasso synth;
  std::vector<TPointFields> points(kPoints);
  // Dividing by kPoints - 1 puts the last point on the stop frequency: 5315 / 16000 = 0.3321875 a
  // step, so i = 16000 gives 5400.
  const double start = 85.0, step = (5400.0 - 85.0) / (kPoints - 1);
  for (auto _ : state) {
    int failed = 0;
    for (int i = 0; i < kPoints; ++i) {
      TPointFields& p = points[i];
      // A refused tune is only counted and the point goes on, so each point makes three tune calls
      // whatever fails.
      if (!synth.TuneSignal(start + i * step, 0.00032, p.Signal)) ++failed;
      // The heterodyne follows the frequency read back from the signal's fields, not the requested
      // one, which keeps the IF spacing free of the signal's rounding.
      p.Frequency = synth.RegsToFrequency(p.Signal);
      if (!synth.TuneHeterodyne(p.Frequency + synth.GetIF(), p.Heter)) ++failed;
      if (!synth.TuneHeterodyne(p.Frequency - synth.GetIF() / 3.0, p.Transfer)) ++failed;
    }
    benchmark::DoNotOptimize(points.data());
    benchmark::DoNotOptimize(failed);
  }
  // 16001 * 3 = 48003 tunes an iteration, so the reported rate is per tune, not per point.
  state.SetItemsProcessed(state.iterations() * kPoints * 3);
}
BENCHMARK(BM_JassoChannel)->Unit(benchmark::kMillisecond);

void BM_KelmoChannel(benchmark::State& state) {
  TSynthKelmo synth;
  std::vector<TPointFields> points(kPoints);
  const double start = 85.0, step = (16000.0 - 85.0) / (kPoints - 1);
  for (auto _ : state) {
    int failed = 0;
    for (int i = 0; i < kPoints; ++i) {
      TPointFields& p = points[i];
      if (!synth.TuneSignal(start + i * step, 0.00032, p.Signal)) ++failed;
      p.Frequency = synth.RegsToFrequency(p.Signal);
      // Here the IF is asked for at each signal frequency, and the tune takes that frequency as
      // well.
      if (!synth.TuneHeterodyne(p.Frequency + synth.GetIF(p.Frequency), p.Frequency, p.Heter)) ++failed;
      if (!synth.TuneHeterodyne(p.Frequency - synth.GetIF(p.Frequency), p.Frequency, p.Transfer)) ++failed;
    }
    benchmark::DoNotOptimize(points.data());
    benchmark::DoNotOptimize(failed);
  }
  state.SetItemsProcessed(state.iterations() * kPoints * 3);
}
BENCHMARK(BM_KelmoChannel)->Unit(benchmark::kMillisecond);

void BM_FennoChannel(benchmark::State& state) {
  TSynthFenno synth;
  std::vector<TPointFields> points(kPoints);
  const double start = 1.0, step = (500.0 - 1.0) / (kPoints - 1);
  for (auto _ : state) {
    int failed = 0;
    for (int i = 0; i < kPoints; ++i) {
      TPointFields& p = points[i];
      // The transfer comes first because the signal is requested relative to its read-back t. The
      // target is the same at every point, yet it is tuned again each time.
      if (!synth.TuneTransfer(synth.OffsetFreq, p.Transfer)) ++failed;
      const double t = synth.RegsToFrequency(p.Transfer);
      if (!synth.TuneSignal(t + start + i * step, p.Signal)) ++failed;
      const double s = synth.RegsToFrequency(p.Signal);
      // The point's frequency is the difference of the two read-backs, running from about 1 to
      // 500, while the heterodyne is placed one IF above s itself.
      p.Frequency = s - t;
      if (!synth.TuneHeterodyne(s + synth.GetIF(), p.Heter)) ++failed;
    }
    benchmark::DoNotOptimize(points.data());
    benchmark::DoNotOptimize(failed);
  }
  state.SetItemsProcessed(state.iterations() * kPoints * 3);
}
BENCHMARK(BM_FennoChannel)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
