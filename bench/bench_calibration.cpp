// Calibration solve and correction at the largest sweep, 16001 points from
// 300 kHz to 9 GHz (bench/compare_calibration.py times scikit-rf on the same
// input):
//   BM_OnePortSolveAndCorrect  SOLT1 on a store holding the three sweeps, kit
//                              0 (ideal standards, its models evaluated for
//                              the whole sweep at once, as every solve
//                              does), then every point of a DUT sweep
//                              corrected
//                              through TCalRange::GetTerms and the one-port
//                              formula
//   BM_F2STSolve               F2ST of two ports (both SOLT1 pairs and both
//                              directions), kit 0
//   BM_Kit21Models             the reflection models of kit 21 (offset lines)
//   BM_OnePortSolveKit21       SOLT1 with kit 21
//   BM_OnePortCorrect          the correction step alone
// The readings come from closed-form error terms (ErrorTerms below), the
// same formulas as the Python side.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "calibration/CalibratorDM.h"
#include "calkit/CalKitsDM.h"
#include "calkit/CalStdModels.h"
#include "channel/CalRange.h"

namespace {

constexpr int kPoints = 16001;
constexpr double kTwoPi = 6.283185307179586;

std::vector<double> SweepMHz() {
  std::vector<double> f(kPoints);
  for (int i = 0; i < kPoints; ++i) f[i] = (3e5 + (9e9 - 3e5) * i / (kPoints - 1)) * 1e-6;
  return f;
}

TComplex Phasor(double mag, double hz, double delay, double phase = 0.0) {
  const double a = phase - kTwoPi * hz * delay;
  return {mag * std::cos(a), mag * std::sin(a)};
}

// Error terms of port p at f (Hz); the tracking is split into an outgoing
// and an incoming part.
struct TPort {
  TComplex Ed, Es, El, T, R;
};
TPort ErrorTerms(int p, double hz) {
  const double k = 1.0 + 0.25 * p;
  return {Phasor(0.05 * k, hz, 0.3e-9, 0.2), Phasor(0.1 * k, hz, 0.5e-9, -0.4), Phasor(0.08 * k, hz, 0.4e-9, 1.0),
          Phasor(0.95, hz, 1.0e-9 * k), Phasor(0.9, hz, 0.7e-9 * k)};
}
TComplex Reflect(const TPort& e, const TComplex& g) { return e.Ed + e.T * e.R * g / (TComplex{1.0} - e.Es * g); }

struct ModuleScope {
  explicit ModuleScope(int kit) {
    CalKitsModule = &module;
    module.CreateBuiltInKits();
    module.Kits->SelectKit(kit);
  }
  ~ModuleScope() { CalKitsModule = nullptr; }
  TCalKitsModule module;
};

// The three reflection readings of port p with the kit's actual standards.
struct TReadings {
  std::vector<TComplex> S, O, L, Dut;
};
TReadings OnePortReadings(int p, const std::vector<double>& f) {
  const TCalKit& kit = *CalKitsModule->Kits->ActiveKit();
  TReadings r;
  for (double mhz : f) {
    const double hz = mhz * 1e6;
    const TPort e = ErrorTerms(p, hz);
    r.S.push_back(Reflect(e, ShortGamma(kit, false, hz)));
    r.O.push_back(Reflect(e, OpenGamma(kit, false, hz)));
    r.L.push_back(Reflect(e, LoadGamma(kit, false, hz)));
    r.Dut.push_back(Reflect(e, Phasor(0.5, hz, 2e-9, 0.3)));
  }
  return r;
}

void Put(TCalibr& c, int32_t k, int32_t i, int32_t j, const std::vector<TComplex>& v) {
  c.StdData[k][i][j] = v;
  c.DataHeld[k][i][j] = 1;
  c.Measured[k][i][j] = 1;
  c.RecordSweepGrid(j);
}
void PutOnePort(TCalibr& c, int32_t p, const TReadings& r) {
  Put(c, kStdShort, p, p, r.S);
  Put(c, kStdOpen, p, p, r.O);
  Put(c, kStdLoad, p, p, r.L);
}

// Every point of the DUT sweep through the pair's terms and the one-port
// correction.
void Correct(const TCalRange& range, const std::vector<double>& f, const std::vector<TComplex>& m,
             std::vector<TComplex>& out) {
  for (size_t i = 0; i < f.size(); ++i) {
    TComplex t1, t2, t3;
    range.GetTerms(f[i], t1, t2, t3);
    const TComplex d = m[i] - t2;
    out[i] = d / (t3 * d + t1);
  }
}

void OnePortSolveAndCorrect(benchmark::State& state, int kitIndex, bool correct) {
  ModuleScope scope(kitIndex);
  const std::vector<double> f = SweepMHz();
  const TReadings r = OnePortReadings(0, f);
  TCalibr store;
  store.Frequencies = f;
  std::vector<TComplex> out(f.size());
  for (auto _ : state) {
    state.PauseTiming();
    PutOnePort(store, 0, r);
    state.ResumeTiming();
    store.ComputeCorrection(0, 0, kCalSOLT1);
    if (correct) Correct(*store.GetCalRange(0, 0), f, r.Dut, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_OnePortSolveAndCorrect(benchmark::State& state) { OnePortSolveAndCorrect(state, 0, true); }
BENCHMARK(BM_OnePortSolveAndCorrect)->Unit(benchmark::kMillisecond);

void BM_OnePortSolveKit21(benchmark::State& state) { OnePortSolveAndCorrect(state, 21, false); }
BENCHMARK(BM_OnePortSolveKit21)->Unit(benchmark::kMillisecond);

void BM_Kit21Models(benchmark::State& state) {
  ModuleScope scope(21);
  const TCalKit& kit = *CalKitsModule->Kits->ActiveKit();
  const std::vector<double> f = SweepMHz();
  std::vector<TComplex> out(f.size() * 3);
  for (auto _ : state) {
    TComplex* o = out.data();
    for (double mhz : f) {
      const double hz = mhz * 1e6;
      o[0] = ShortGamma(kit, false, hz);
      o[1] = OpenGamma(kit, false, hz);
      o[2] = LoadGamma(kit, false, hz);
      o += 3;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_Kit21Models)->Unit(benchmark::kMillisecond);

void BM_OnePortCorrect(benchmark::State& state) {
  ModuleScope scope(21);
  const std::vector<double> f = SweepMHz();
  const TReadings r = OnePortReadings(0, f);
  TCalibr store;
  store.Frequencies = f;
  PutOnePort(store, 0, r);
  store.ComputeCorrection(0, 0, kCalSOLT1);
  std::vector<TComplex> out(f.size());
  for (auto _ : state) {
    Correct(*store.GetCalRange(0, 0), f, r.Dut, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_OnePortCorrect)->Unit(benchmark::kMillisecond);

// F2ST between ports 0 and 1 with kit 0's flush thru.
void BM_F2STSolve(benchmark::State& state) {
  ModuleScope scope(0);
  const std::vector<double> f = SweepMHz();
  const TReadings r0 = OnePortReadings(0, f), r1 = OnePortReadings(1, f);
  std::vector<TComplex> mt10, mr10, mt01, mr01;
  for (double mhz : f) {
    const double hz = mhz * 1e6;
    const TPort e0 = ErrorTerms(0, hz), e1 = ErrorTerms(1, hz);
    const TComplex one{1.0};
    // flush thru: S11 = S22 = 0, S21 = S12 = 1, det = -1
    const TComplex d10 = one - e0.Es * e1.El;
    mr10.push_back(e0.Ed + e0.T * e0.R * e1.El / d10);
    mt10.push_back(e0.T * e1.R / d10);
    const TComplex d01 = one - e1.Es * e0.El;
    mr01.push_back(e1.Ed + e1.T * e1.R * e0.El / d01);
    mt01.push_back(e1.T * e0.R / d01);
  }
  TCalibr store;
  store.Frequencies = f;
  for (auto _ : state) {
    state.PauseTiming();
    PutOnePort(store, 0, r0);
    PutOnePort(store, 1, r1);
    Put(store, kStdThru, 1, 0, mt10);
    Put(store, kStdThruMatch, 1, 0, mr10);
    Put(store, kStdThru, 0, 1, mt01);
    Put(store, kStdThruMatch, 0, 1, mr01);
    state.ResumeTiming();
    store.ComputeCorrection(1, 0, kCalF2ST);
    benchmark::DoNotOptimize(store.GetCalRange(1, 0));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_F2STSolve)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
