// Reflection of Short, Open and Load and the thru S-matrix of one kit
// (85033D/E -F-: polynomial terminations behind lossy coaxial offsets) at
// the largest sweep of 16001 points, 300 kHz to 9 GHz: BM_KitModels16001
// calls the four standards' functions one by one,
// BM_KitModelsPerFrequency16001 computes them together one frequency at a
// time (KitModels), sharing the work of each frequency, and
// BM_KitModelsShared16001 gives the whole sweep to the batch form, which
// takes the kit apart once and runs blocks of the sweep on the task threads.
// With OVRA_BENCH_CALKIT_DUMP naming a file, BM_KitModelsShared16001 leaves
// its values there (per frequency the seven complex values of
// TKitModelValues, as doubles) for bench/compare_calkit.py.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "calkit/CalKitsDM.h"
#include "calkit/CalStdModels.h"

namespace {

constexpr int kPoints = 16001;
constexpr int kKit = 21;

std::vector<double> Sweep() {
  std::vector<double> f(kPoints);
  for (int i = 0; i < kPoints; ++i) f[i] = 3e5 + (9e9 - 3e5) * i / (kPoints - 1);
  return f;
}

struct ModuleScope {
  ModuleScope() {
    CalKitsModule = &module;
    module.CreateBuiltInKits();
    module.Kits->SelectKit(kKit);
  }
  ~ModuleScope() { CalKitsModule = nullptr; }
  TCalKitsModule module;
};

void BM_KitModels16001(benchmark::State& state) {
  ModuleScope scope;
  const TCalKit& kit = scope.module.Kits->Kit(kKit);
  const std::vector<double> freq = Sweep();
  std::vector<TComplex> out(static_cast<size_t>(kPoints) * 7);
  for (auto _ : state) {
    TComplex* o = out.data();
    for (double f : freq) {
      o[0] = ShortGamma(kit, false, f);
      o[1] = OpenGamma(kit, false, f);
      o[2] = LoadGamma(kit, false, f);
      ThruSMatrix(kit, false, f, o[3], o[4], o[5], o[6]);
      o += 7;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_KitModels16001)->Unit(benchmark::kMicrosecond);

void BM_KitModelsPerFrequency16001(benchmark::State& state) {
  ModuleScope scope;
  const TCalKit& kit = scope.module.Kits->Kit(kKit);
  const std::vector<double> freq = Sweep();
  std::vector<TKitModelValues> out(static_cast<size_t>(kPoints));
  for (auto _ : state) {
    for (int i = 0; i < kPoints; ++i) KitModels(kit, false, &freq[i], 1, &out[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_KitModelsPerFrequency16001)->Unit(benchmark::kMicrosecond);

void BM_KitModelsShared16001(benchmark::State& state) {
  ModuleScope scope;
  const TCalKit& kit = scope.module.Kits->Kit(kKit);
  const std::vector<double> freq = Sweep();
  std::vector<TKitModelValues> out(static_cast<size_t>(kPoints));
  for (auto _ : state) {
    KitModels(kit, false, freq.data(), freq.size(), out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
  if (const char* dump = std::getenv("OVRA_BENCH_CALKIT_DUMP"); dump && *dump) {
    if (FILE* f = std::fopen(dump, "wb")) {
      std::fwrite(out.data(), sizeof(TKitModelValues), out.size(), f);
      std::fclose(f);
    }
  }
}
BENCHMARK(BM_KitModelsShared16001)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
