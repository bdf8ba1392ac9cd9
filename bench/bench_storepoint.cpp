// Filing of analyzer replies (TMultyRange::StorePoint) with factory and user
// calibration on: 16 analyzers, 16001 points per source port. Every analyzer
// replies for every point of every source port; replies arrive the way the
// transport delivers them, in batches of 128 per analyzer.
//
// The user calibration is a full two-port one ("F2ST") on every port pair,
// made on the channel's grid (the ports' raw points sit at the frequencies
// the real synthesizers achieve, a little off the grid, so every lookup
// interpolates); the factory calibration of every port has
// 1001 frequencies across the band, so its terms are interpolated between
// points. Every term is non-trivial.
//
// Counters: items_per_second = replies filed per second on one core;
// readings_MiB = what averaging keeps besides the point records (one
// reading count a point of every port and path).
// calibrated:1 is the figure that counts (target: 2 million per second);
// calibrated:2 makes the user calibration on the ports' achieved
// frequencies instead, so that its lookups land on calibration points;
// calibrated:0 shows what the filing itself costs.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchChannelSupport.h"
#include "channel/CalRange.h"

namespace {

using namespace bench_channel;

constexpr int32_t kPoints = 16001;
constexpr int32_t kAnalyzers = 16;
constexpr int32_t kBatch = 128;  // replies per transport read (4096 / 32 bytes)

struct BenchCalibration : IChannelCalibration {
  std::array<std::unique_ptr<TCalRange>, kAnalyzers> Factory;
  std::array<std::array<std::unique_ptr<TCalRange>, kAnalyzers>, kAnalyzers> User;
  TCalRange* GetFactoryCalRange(int32_t port) override { return Factory[static_cast<size_t>(port)].get(); }
  TCalRange* GetCalRange(TCalibr*, int32_t i, int32_t j) override {
    return User[static_cast<size_t>(i)][static_cast<size_t>(j)].get();
  }
  bool SystemCorrectionOff() const override { return false; }
  bool CorrectionOff() const override { return false; }
  void PeriodicHook(TMultyRange*) override {}
  // As the calibration module: its terms are versioned (never 0), so the
  // channel keeps them at its points.
  uint32_t TermsVersion() const override { return 1; }
};

TComplex Polar(double mag, double rad) { return TComplex{mag * std::cos(rad), mag * std::sin(rad)}; }

void FillTerms(TCalRange& range, std::mt19937& rng, bool oneport) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (TCalPoint& p : range.Points) {
    p.Term1 = Polar(oneport ? 0.9 + 0.05 * u(rng) : 0.5 + 0.1 * u(rng), 3.0 * u(rng));
    p.Term2 = Polar(0.05 + 0.02 * u(rng), 3.0 * u(rng));
    p.Term3 = Polar(0.05 + 0.02 * u(rng), 3.0 * u(rng));
  }
}

struct Setup {
  BenchCalibration Cal;
  TMultyRange* Range = nullptr;
  // Readings per analyzer and point: receiver and reference.
  std::vector<TComplex> Receiver;
  std::vector<TComplex> Reference;

  explicit Setup(bool onAchieved) {
    InstallChannelServices();
    Scanner().Analyzers = kAnalyzers;
    Scanner().SweepState = 2;  // measuring
    ChannelServices.Calibration = &Cal;
    Range = NewRange();
    Range->SetPointCount(kPoints);
    Range->SetStartFrequency(10.0);
    Range->SetStopFrequency(18000.0);
    Range->SetCalibration(reinterpret_cast<TCalibr*>(&Cal));

    std::mt19937 rng(12345);
    std::vector<double> grid;
    for (int32_t k = 0; k < Range->Count(); ++k)
      grid.push_back(onAchieved ? Range->GetPortPointFrequency(0, k) : Range->Points[static_cast<size_t>(k)].Frequency);
    std::vector<double> factoryList;
    for (int k = 0; k < 1001; ++k) factoryList.push_back(1.0 + (18000.0 - 1.0) * k / 1000.0);
    for (int32_t i = 0; i < kAnalyzers; ++i) {
      Cal.Factory[static_cast<size_t>(i)] = std::make_unique<TCalRange>(i, i, 7, factoryList);
      FillTerms(*Cal.Factory[static_cast<size_t>(i)], rng, true);
      for (int32_t j = 0; j < kAnalyzers; ++j) {
        auto& r = Cal.User[static_cast<size_t>(i)][static_cast<size_t>(j)];
        r = std::make_unique<TCalRange>(i, j, i == j ? 7 : 9, grid);
        FillTerms(*r, rng, i == j);
      }
    }

    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Receiver.resize(static_cast<size_t>(kAnalyzers) * kPoints);
    Reference.resize(Receiver.size());
    for (size_t k = 0; k < Receiver.size(); ++k) {
      Receiver[k] = Polar(0.2 + 0.1 * u(rng), 3.0 * u(rng));
      Reference[k] = Polar(1.0 + 0.1 * u(rng), 3.0 * u(rng));
    }
  }
  ~Setup() {
    Range->Free();
    ChannelServices.Calibration = nullptr;
  }
};

// One sweep of the channel: every source port in turn, every analyzer
// replying for every point. Argument 1: factory and user calibration on;
// 0: no calibration range anywhere (the cost of filing alone).
void BM_StorePoint(benchmark::State& state) {
  Setup setup(state.range(0) == 2);
  TMultyRange& r = *setup.Range;
  if (state.range(0) == 0) {
    for (auto& f : setup.Cal.Factory) f.reset();
    for (auto& row : setup.Cal.User)
      for (auto& u : row) u.reset();
  }
  r.SetAverageEnabled(true);
  r.SetAverageFactor(10);
  int64_t replies = 0;
  for (auto _ : state) {
    for (int32_t s = 0; s < kAnalyzers; ++s) r.ResetSourceProgress(s);
    for (int32_t s = 0; s < kAnalyzers; ++s) {
      for (int32_t first = 0; first < kPoints; first += kBatch) {
        const int32_t last = std::min(first + kBatch, kPoints);
        for (int32_t p = 0; p < kAnalyzers; ++p) {
          const size_t base = static_cast<size_t>(p) * kPoints;
          for (int32_t k = first; k < last; ++k)
            r.StorePoint(p, s, k, setup.Receiver[base + static_cast<size_t>(k)],
                         setup.Reference[base + static_cast<size_t>(k)]);
        }
      }
    }
    r.SweepDone();
    replies += static_cast<int64_t>(kAnalyzers) * kAnalyzers * kPoints;
  }
  state.SetItemsProcessed(replies);
  double readings = 0.0;
  for (const auto& port : r.Ports) readings += static_cast<double>(port->ReferenceReadings.capacity());
  for (const auto& row : r.SData)
    for (const auto& path : row) readings += static_cast<double>(path->ReceiverReadings.capacity());
  state.counters["readings_MiB"] = readings * sizeof(uint16_t) / (1024.0 * 1024.0);
  benchmark::DoNotOptimize(r.GetErrorCorrectedData(1, 0, 100));
}
BENCHMARK(BM_StorePoint)->ArgName("calibrated")->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
